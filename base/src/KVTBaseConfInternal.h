// The configuration reader's steps shared by its units (plain and encrypted
// files, tokenizer, expansion, binding); not exported.
#ifndef KVT_BASE_CONF_INTERNAL_H
#define KVT_BASE_CONF_INTERNAL_H

#include <cstddef>
#include <cstdio>
#include <sys/types.h>

#include "KVTBaseConfParse.h"

namespace kvt::base::conf {

// One physical line, every token and the expansion's output hold this much.
constexpr int kLineSize = 8192;
// Files open at once through "$INCLUDE" (the program's own file counts).
constexpr int kMaxIncludeDepth = 16;
// Sections opened inside one another in one file.
constexpr int kMaxSectionDepth = 64;

// The operator table, its end, and the operator test at p: the row that
// matches, or null.
const KVT_BASE_CONF_NAME_NUMBER *MatchOperator(const char *p);

// Where the lines of a file come from: a stream or a text in memory.
class LineSource {
public:
    enum class Result { Line, End, Error };
    virtual ~LineSource() = default;
    // Reads the next line, newline included, as fgets does: at most size - 1
    // bytes into buf, terminated. Error leaves errno set.
    virtual Result Read(char *buf, int size) = 0;
};

class FileLines final : public LineSource {
public:
    explicit FileLines(FILE *file) : file_(file) {}
    Result Read(char *buf, int size) override;

private:
    FILE *file_;
};

class TextLines final : public LineSource {
public:
    explicit TextLines(const char *text) : at_(text) {}
    Result Read(char *buf, int size) override;

private:
    const char *at_;
};

// The files being read through "$INCLUDE", innermost first, so that a file
// that includes itself (directly or through others) is refused.
struct IncludeChain {
    dev_t dev;
    ino_t ino;
    int depth;  // 1 for the file a program reads
    const IncludeChain *outer;
};

struct ReadContext;

// Reads the file of an "$INCLUDE" line into a new top section.
using IncludeReader = KVT_BASE_CONF_SECTION *(*)(const char *from, int fromline, const char *path,
                                                 KVT_BASE_CONF_SECTION *parent, KVT_BASE_CONF_SECTION *fallback,
                                                 const IncludeChain *chain);

// What every section of one file shares while it is read.
struct ReadContext {
    const char *cf;                    // file name in messages
    int count;                         // lines read so far
    LineSource *lines;
    KVT_BASE_CONF_SECTION *fallback;
    const IncludeChain *chain;         // this file and those including it
    IncludeReader includeAtTop;        // how "$INCLUDE" reads at the file's top level
};

// Reads one section (the file's top one when name1 is null) up to its closing
// brace or the end of the file. Returns it, or null after logging why, with
// nothing left allocated.
KVT_BASE_CONF_SECTION *KVTBaseConfSectionRead(ReadContext &ctx, const char *name1, const char *name2,
                                              KVT_BASE_CONF_SECTION *parent, int depth);

// Copies in to out (kLineSize bytes), expanding "${...}" and "$ENV{...}"
// against cs and the root above it (fallback when cs is null). Returns 0; -1
// after logging why (cf and count name the place). When maskInput is set the
// input is shown masked in messages, since it is a secret's text.
int KVTBaseConfExpandVariables(const char *cf, int count, KVT_BASE_CONF_SECTION *fallback,
                               KVT_BASE_CONF_SECTION *cs, char *out, const char *in, bool maskInput);

// Builds the message prefix, refuses a null path or a file that others may
// write, opens it and admits it into chain (filling link). Returns the open
// file; null after logging why.
FILE *OpenConfigFile(const char *from, int fromline, const char *path, const IncludeChain *chain, char *prefix,
                     IncludeChain &link);

// Reads a plain file as KVTBaseConfRead does, inside the files of chain.
KVT_BASE_CONF_SECTION *ReadPlainFile(const char *from, int fromline, const char *path,
                                     KVT_BASE_CONF_SECTION *parent, KVT_BASE_CONF_SECTION *fallback,
                                     const IncludeChain *chain);

// Reads an encrypted file as KVTBaseConfReadAES does, inside the files of chain.
KVT_BASE_CONF_SECTION *ReadEncryptedFile(const char *from, int fromline, const char *path,
                                         KVT_BASE_CONF_SECTION *parent, KVT_BASE_CONF_SECTION *fallback,
                                         const IncludeChain *chain);

// The "%s[%d]: " prefix of the messages about an included file, or the
// empty text; prefix holds kLineSize bytes.
void MessagePrefix(char *prefix, const char *from, int fromline);

// Logs the refusal and answers true when path exists and others may write it.
bool RefuseWritablePath(const char *prefix, const char *path);

// Checks the opened file fd of path (named in messages after prefix): not
// writable by others, not already being read by chain, not included too
// deeply. Fills link for the chain. Returns false after logging why.
bool AdmitFile(int fd, const char *prefix, const char *path, const IncludeChain *chain, IncludeChain &link);

// 1 when values of the key are secrets (passwords, seeds, secrets).
bool IsSecretKey(const char *key);

// The text of a value as logs show it: masked for a secret key, into buf
// (size bytes) when masked; value itself otherwise.
const char *Shown(const char *key, const char *value, char *buf, int size);

// A new, zero-filled tree record.
KVT_BASE_CONF_SECTION *NewSection(KVT_BASE_CONF_SECTION *parent, const char *name1, const char *name2,
                                  int lineno);
KVT_BASE_CONF_PAIR *NewPair(KVT_BASE_CONF_SECTION *parent, const char *attr, const char *value, int op,
                            int lineno);

// Appends item to the end of cs's children.
void AppendChild(KVT_BASE_CONF_SECTION *cs, KVT_BASE_CONF_ITEM *item);

} // namespace kvt::base::conf

#endif
