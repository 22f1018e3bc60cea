// Reading one section of a configuration file: lines with continuation,
// comments, "$INCLUDE", nested sections and pairs.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <strings.h>

#include "KVTBaseConfInternal.h"
#include "KVTBaseErrLog.h"

namespace kvt::base::conf {

namespace {

// The buffers of one section's reading; on the heap, so that nesting costs
// little stack. They are wiped when given back: they held the file's text,
// which may be a decrypted one.
struct Buffers {
    // line holds the logical line and is later reused for the expanded value or include path.
    // buf1, buf2 and buf3 hold the line's first three fields.
    char line[kLineSize];
    char buf1[kLineSize];
    char buf2[kLineSize];
    char buf3[kLineSize];
};

struct FreeBuffers {
    void operator()(Buffers *b) const
    {
        // explicit_bzero is used because the compiler may not remove it as a dead store before
        // free.
        explicit_bzero(b, sizeof *b);
        free(b);
    }
};

enum class LineRead { Line, End, Failed };

// Reads one logical line into line: physical lines ending in a backslash are
// joined with the next. End means the file ended with nothing pending.
LineRead ReadLogicalLine(ReadContext &ctx, char *line)
{
    // used counts the bytes already joined in line; each further physical line is read at that
    // offset into the room that is left.
    int used = 0;
    line[0] = '\0';
    for (;;) {
        char *piece = line + used;
        const int room = kLineSize - used;
        const LineSource::Result r = ctx.lines->Read(piece, room);
        // The count rises for every read, End included, so messages carry the number of the
        // physical line just reached.
        ++ctx.count;
        if (r == LineSource::Result::Error) {
            KVTBaseErrLogPrint(KVT_BASE_ERR_LOG_LEVEL_ERROR, "%s[%d]: Read error: %s", ctx.cf, ctx.count,
                               strerror(errno));
            return LineRead::Failed;
        }
        if (r == LineSource::Result::End) {
            piece[0] = '\0';
        }
        // Example with room 10: "abcdefghi" (9 bytes, no newline) is refused as too long, while
        // "abcdefgh\n" fits. n == 0 only trips the check when the line is already full.
        int n = static_cast<int>(strlen(piece));
        // A piece that fills what was left without its newline does not fit.
        if (n >= room - 1 && (n == 0 || piece[n - 1] != '\n')) {
            KVTBaseErrLogPrint(KVT_BASE_ERR_LOG_LEVEL_ERROR, "%s[%d]: Line too long", ctx.cf, ctx.count);
            return LineRead::Failed;
        }
        if (n > 0 && piece[n - 1] == '\n') {
            piece[--n] = '\0';
        }
        used += n;
        // A trailing backslash is dropped and the next physical line is appended, so "a = 1 \"
        // followed by "2" gives "a = 1 2". If the file ends right after a backslash line, the
        // joined text is still returned as a Line.
        if (used > 0 && line[used - 1] == '\\') {
            line[--used] = '\0';
            continue;
        }
        // A last line without a newline is returned as a Line; End comes only on the next call,
        // when nothing is pending.
        if (r == LineSource::Result::End && used == 0) {
            return LineRead::End;
        }
        return LineRead::Line;
    }
}

// Any '=' in the rest of the line counts, even inside quotes, and it makes the value be read as
// one word.
bool HasEqualsSign(const char *p)
{
    return strchr(p, '=') != nullptr;
}

// Operators are the token codes from ADD through HASH inclusive, in their numeric order.
bool IsOperator(int code)
{
    return code >= KVT_BASE_CONF_TOKEN_ADD && code <= KVT_BASE_CONF_TOKEN_HASH;
}

// Reads the file named on an "$INCLUDE" line and moves its top-level items
// behind cs's children. Returns false after logging why.
bool Include(ReadContext &ctx, KVT_BASE_CONF_SECTION *cs, char *rest, Buffers &b, IncludeReader reader)
{
    // The name is copied into buf2 before the expansion overwrites b.line, which rest points into.
    KVTBaseConfGetWord(&rest, b.buf2, kLineSize);
    if (KVTBaseConfExpandVariables(ctx.cf, ctx.count, ctx.fallback, cs, b.line, b.buf2, false) < 0) {
        return false;
    }
    KVTBaseErrLogDebug("Config:   including file: %s", b.line);
    // The included file is read as a top-level section with cs as its parent. ctx.chain carries
    // the files already open, so loops and deep nesting are refused.
    KVT_BASE_CONF_SECTION *included = reader(ctx.cf, ctx.count, b.line, cs, ctx.fallback, ctx.chain);
    if (included == nullptr) {
        return false;
    }
    // Each moved item is given cs as its parent, and the wrapper's list is emptied before it is
    // freed. Without that, the free would release items that now belong to cs.
    for (KVT_BASE_CONF_ITEM *item = included->children; item != nullptr; item = item->next) {
        item->parent = cs;
    }
    AppendChild(cs, included->children);
    included->children = nullptr;
    KVTBaseConfSectionFree(&included);
    return true;
}

} // namespace

// Reads lines until this section's closing "}", or until end of file at the top level. It returns
// a new section that the caller owns, or null after logging why. A null name1 means the top level,
// which NewSection names "main".
KVT_BASE_CONF_SECTION *KVTBaseConfSectionRead(ReadContext &ctx, const char *name1, const char *name2,
                                              KVT_BASE_CONF_SECTION *parent, int depth)
{
    const bool top = name1 == nullptr;
    if (!top && name1[0] == '_') {
        KVTBaseErrLogPrint(KVT_BASE_ERR_LOG_LEVEL_ERROR, "%s[%d]: Illegal configuration section name", ctx.cf,
                           ctx.count);
        return nullptr;
    }
    if (depth > kMaxSectionDepth) {
        KVTBaseErrLogPrint(KVT_BASE_ERR_LOG_LEVEL_ERROR, "%s[%d]: Sections nested more than %d deep", ctx.cf,
                           ctx.count, kMaxSectionDepth);
        return nullptr;
    }
    // Each nesting level allocates its own Buffers, because a child section's read reuses none of
    // its parent's fields.
    std::unique_ptr<Buffers, FreeBuffers> buffers(static_cast<Buffers *>(malloc(sizeof(Buffers))));
    KVT_BASE_CONF_SECTION *cs = NewSection(parent, name1, name2, ctx.count);
    if (buffers == nullptr || cs == nullptr) {
        KVTBaseErrLogPrint(KVT_BASE_ERR_LOG_LEVEL_ERROR, "%s[%d]: Out of memory", ctx.cf, ctx.count);
        KVTBaseConfSectionFree(&cs);
        return nullptr;
    }
    Buffers &b = *buffers;
    // Failing releases what was read so far; the message is logged before.
    auto fail = [&cs]() {
        KVTBaseConfSectionFree(&cs);
        return static_cast<KVT_BASE_CONF_SECTION *>(nullptr);
    };
    constexpr int kError = KVT_BASE_ERR_LOG_LEVEL_ERROR;
    for (;;) {
        const LineRead got = ReadLogicalLine(ctx, b.line);
        if (got == LineRead::Failed) {
            return fail();
        }
        if (got == LineRead::End) {
            if (top) {
                return cs;
            }
            KVTBaseErrLogPrint(kError, "%s[%d]: Unexpected end of file", ctx.cf, ctx.count);
            return fail();
        }
        char *p = b.line;
        // Blank lines are skipped. So are lines whose first token begins with '#'; because '#' is
        // an operator, "# note" gives buf1 "#".
        const int t1 = KVTBaseConfGetToken(&p, b.buf1, kLineSize);
        if (b.buf1[0] == '\0' || b.buf1[0] == '#') {
            continue;
        }
        if (strcasecmp(b.buf1, "$INCLUDE") == 0) {
            // At the top level, the reader matches the current file's kind (ctx.includeAtTop).
            // Inside a section, a plain read is used.
            if (!Include(ctx, cs, p, b, top ? ctx.includeAtTop : ReadPlainFile)) {
                return fail();
            }
            continue;
        }
        int t2 = 0;
        int t3 = 0;
        // With an '=', the third field is read as one word without splitting at operators, so "url
        // = a=b" keeps "a=b"; in that branch t3 holds GetWord's 0 or 1, not a token code. Without
        // an '=', "server x {" gives t3 LCBRACE, and "server {" gives t2 LCBRACE.
        if (HasEqualsSign(p)) {
            t2 = KVTBaseConfGetToken(&p, b.buf2, kLineSize);
            t3 = KVTBaseConfGetWord(&p, b.buf3, kLineSize);
        } else {
            t2 = KVTBaseConfGetToken(&p, b.buf2, kLineSize);
            t3 = KVTBaseConfGetToken(&p, b.buf3, kLineSize);
        }
        // "}" ends a nested section only when nothing follows it on the line; at the top level it
        // is always an error.
        if (t1 == KVT_BASE_CONF_TOKEN_RCBRACE) {
            if (!top && b.buf2[0] == '\0') {
                return cs;
            }
            KVTBaseErrLogPrint(kError, "%s[%d]: Unexpected end of section", ctx.cf, ctx.count);
            return fail();
        }
        if (t2 == KVT_BASE_CONF_TOKEN_LCBRACE || t3 == KVT_BASE_CONF_TOKEN_LCBRACE) {
            KVT_BASE_CONF_SECTION *child = KVTBaseConfSectionRead(
                ctx, b.buf1, t2 == KVT_BASE_CONF_TOKEN_LCBRACE ? nullptr : b.buf2, cs, depth + 1);
            if (child == nullptr) {
                return fail();
            }
            AppendChild(cs, &child->item);
            continue;
        }
        // A ';' in the second field is dropped. "flag;" splits at the operator into "flag" and
        // ";", so it becomes a lone word.
        if (b.buf2[0] == ';') {
            b.buf2[0] = '\0';
        }
        // Two forms are accepted: "attribute operator value", or a lone attribute, which is stored
        // with the EQUALS operator. "a b" with no operator is rejected.
        const bool loneWord = b.buf2[0] == '\0' && b.buf3[0] == '\0';
        if (!(b.buf2[0] != '\0' && IsOperator(t2)) && !loneWord) {
            KVTBaseErrLogPrint(kError, "%s[%d]: Line is not in 'attribute = value' format", ctx.cf, ctx.count);
            return fail();
        }
        if (b.buf1[0] == '_') {
            KVTBaseErrLogPrint(kError, "%s[%d]: Illegal configuration pair name \"%s\"", ctx.cf, ctx.count, b.buf1);
            return fail();
        }
        // The expanded value replaces b.line; IsSecretKey tells the expansion whether this
        // attribute holds a secret.
        if (KVTBaseConfExpandVariables(ctx.cf, ctx.count, ctx.fallback, cs, b.line, b.buf3,
                                       IsSecretKey(b.buf1)) < 0) {
            return fail();
        }
        KVT_BASE_CONF_PAIR *pair =
            NewPair(parent, b.buf1, b.line, loneWord ? KVT_BASE_CONF_TOKEN_EQUALS : t2, ctx.count);
        if (pair == nullptr) {
            KVTBaseErrLogPrint(kError, "%s[%d]: Out of memory", ctx.cf, ctx.count);
            return fail();
        }
        // Items are appended at the end of the list, so children keep the file's order.
        AppendChild(cs, &pair->item);
    }
}

} // namespace kvt::base::conf
