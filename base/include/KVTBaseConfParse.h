/*
 * Configuration files: a reader that turns a text file of sections and pairs
 * into a tree (references to other settings and to the environment expanded
 * while it reads, "$INCLUDE" followed), the tree's finders, dump and release,
 * the binding of a section to a program's settings table, and a reader for
 * files stored AES-128 encrypted. Lookups in small tables of {text, number}
 * rows sit here too.
 */
#ifndef KVT_BASE_CONF_PARSE_H
#define KVT_BASE_CONF_PARSE_H

#include <stddef.h>

#include "KVTBaseExport.h"

/* One row of a name table; a table ends with a row whose name is null. */
typedef struct KVTBaseConfNameNumber {
    const char *name;
    int number;
} KVT_BASE_CONF_NAME_NUMBER;

/* ---- the tree ---- */

/* Kinds of tree items. */
enum { KVT_BASE_CONF_ITEM_PAIR = 0, KVT_BASE_CONF_ITEM_SECTION = 1 };

struct KVTBaseConfPart;
struct KVTBaseConfParserSt;

/* The header that begins every node of a tree. */
typedef struct KVTBaseConfItem {
    struct KVTBaseConfItem *next;    /* next item of the same section, in file order */
    struct KVTBaseConfPart *parent;  /* enclosing section (see the reader for pairs) */
    int lineno;                      /* line the item was read at; 0 for a file's top */
    int kind;                        /* KVT_BASE_CONF_ITEM_PAIR or _SECTION */
} KVT_BASE_CONF_ITEM;

/* A section: "name1 [name2] { ... }"; a file's top section is named "main". */
typedef struct KVTBaseConfPart {
    KVT_BASE_CONF_ITEM item;
    char *name1;
    char *name2;                                /* null when none or empty */
    void *base;                                 /* settings base it was bound with */
    const struct KVTBaseConfParserSt *variables; /* settings table it was bound to */
    KVT_BASE_CONF_ITEM *children;               /* first child; the rest by next */
} KVT_BASE_CONF_SECTION;

/* A pair: "attr operator value". */
typedef struct KVTBaseConfPair {
    KVT_BASE_CONF_ITEM item;
    char *attr;   /* never empty, never beginning with '_' */
    char *value;  /* references expanded; empty for a lone word */
    int op;       /* operator token code 8-22; KVT_BASE_CONF_TOKEN_EQUALS without one */
} KVT_BASE_CONF_PAIR;

/* Token codes of the tokenizer. */
enum {
    KVT_BASE_CONF_TOKEN_INVALID = 0,
    KVT_BASE_CONF_TOKEN_EOL = 1,
    KVT_BASE_CONF_TOKEN_LCBRACE = 2,    /* { */
    KVT_BASE_CONF_TOKEN_RCBRACE = 3,    /* } */
    KVT_BASE_CONF_TOKEN_LBRACE = 4,     /* ( */
    KVT_BASE_CONF_TOKEN_RBRACE = 5,     /* ) */
    KVT_BASE_CONF_TOKEN_COMMA = 6,      /* , */
    KVT_BASE_CONF_TOKEN_SEMICOLON = 7,  /* ; */
    KVT_BASE_CONF_TOKEN_ADD = 8,        /* += */
    KVT_BASE_CONF_TOKEN_SUB = 9,        /* -= */
    KVT_BASE_CONF_TOKEN_SET = 10,       /* := */
    KVT_BASE_CONF_TOKEN_EQUALS = 11,    /* = */
    KVT_BASE_CONF_TOKEN_NE = 12,        /* != */
    KVT_BASE_CONF_TOKEN_GE = 13,        /* >= */
    KVT_BASE_CONF_TOKEN_GT = 14,        /* > */
    KVT_BASE_CONF_TOKEN_LE = 15,        /* <= */
    KVT_BASE_CONF_TOKEN_LT = 16,        /* < */
    KVT_BASE_CONF_TOKEN_REG_EQ = 17,    /* =~ */
    KVT_BASE_CONF_TOKEN_REG_NE = 18,    /* !~ */
    KVT_BASE_CONF_TOKEN_CMP_TRUE = 19,  /* =* */
    KVT_BASE_CONF_TOKEN_CMP_FALSE = 20, /* !* */
    KVT_BASE_CONF_TOKEN_CMP_EQ = 21,    /* == */
    KVT_BASE_CONF_TOKEN_HASH = 22,      /* # */
    KVT_BASE_CONF_TOKEN_BARE_WORD = 23,
    KVT_BASE_CONF_TOKEN_DOUBLE_QUOTED = 24,
    KVT_BASE_CONF_TOKEN_SINGLE_QUOTED = 25,
    KVT_BASE_CONF_TOKEN_BACK_QUOTED = 26
};

/* ---- settings tables ---- */

/* Row types of a settings table. */
enum {
    KVT_BASE_CONF_TYPE_STRING = 100,     /* char *: an owned copy, or null */
    KVT_BASE_CONF_TYPE_BOOLEAN = 101,    /* int: "yes"/"on" 1, "no"/"off" 0 */
    KVT_BASE_CONF_TYPE_SUBSECTION = 102, /* a nested table bound to the child section */
    KVT_BASE_CONF_TYPE_INTEGER = 103,    /* int: decimal, 0x hexadecimal, leading-0 octal */
    KVT_BASE_CONF_TYPE_IPADDR = 104      /* uint32_t IPv4 in network order; "*" is 0 */
};

/* One row of a settings table; a table ends with a row whose name is null.
 * The target is data when not null, else base + offset. */
typedef struct KVTBaseConfParserSt {
    const char *name;
    int type;
    size_t offset;
    void *data;
    const char *dflt;  /* used when the section has no pair of that name */
} KVT_BASE_CONF_PARSER;

KVT_BASE_BEGIN_DECLS

/* The operators the tokenizer knows, in the order they are tried; ended by a
 * row without text. */
KVT_BASE_API extern const KVT_BASE_CONF_NAME_NUMBER KVTBaseConfTokenLists[];

/* Number of the first row whose name equals name ignoring case. Returns dflt
 * when no row matches or table or name is null. */
KVT_BASE_API int KVTBaseConfStr2Int(const KVT_BASE_CONF_NAME_NUMBER *table, const char *name,
                                    int dflt) KVT_BASE_NOEXCEPT;

/* Name of the first row with that number. Returns dflt when no row has it or
 * table is null. */
KVT_BASE_API const char *KVTBaseConfInt2Str(const KVT_BASE_CONF_NAME_NUMBER *table, int number,
                                            const char *dflt) KVT_BASE_NOEXCEPT;

/* ---- tokenizer: *ptr walks a NUL-terminated text; out gets the token's
 * text (at most size - 1 bytes, terminated); *ptr ends past the white space
 * after the token. ---- */

/* Reads an operator, a word or a quoted text. Returns its token code; 1
 * (KVT_BASE_CONF_TOKEN_EOL) with an empty out at the end of the text. */
KVT_BASE_API int KVTBaseConfGetToken(char **ptr, char *out, int size) KVT_BASE_NOEXCEPT;

/* Reads a word or quoted text without recognising operators ('a=b' is one
 * word). Returns 1 when one was read; 0 with an empty out at the end. */
KVT_BASE_API int KVTBaseConfGetWord(char **ptr, char *out, int size) KVT_BASE_NOEXCEPT;

/* As KVTBaseConfGetWord, but returns 1 only for an unquoted word; a quoted
 * text is still consumed and copied, and 0 returned. */
KVT_BASE_API int KVTBaseConfGetBareWord(char **ptr, char *out, int size) KVT_BASE_NOEXCEPT;

/* ---- reading and release ---- */

/* Reads the file at path into a new tree whose top section "main" has the
 * given parent. from/fromline name the including file (null and 0 for a
 * program's own read). Returns null, with a log line, when the file is
 * writable by others, cannot be opened or read, or is not well formed;
 * nothing is left allocated then. */
KVT_BASE_API KVT_BASE_CONF_SECTION *KVTBaseConfRead(const char *from, int fromline, const char *path,
                                                    KVT_BASE_CONF_SECTION *parent,
                                                    KVT_BASE_CONF_SECTION *fallback) KVT_BASE_NOEXCEPT;

/* As KVTBaseConfRead for a file stored AES-128-ECB encrypted, whose key is
 * the first line of the hidden key file ".<name>.key" beside it. Returns null,
 * with a log line, also when the key file is missing, writable or readable by
 * others, or the file does not decrypt. Neither key nor plain text is logged. */
KVT_BASE_API KVT_BASE_CONF_SECTION *KVTBaseConfReadAES(const char *from, int fromline, const char *path,
                                                       KVT_BASE_CONF_SECTION *parent,
                                                       KVT_BASE_CONF_SECTION *fallback) KVT_BASE_NOEXCEPT;

/* Releases the section *pp with everything below it, and the strings that a
 * binding with a null base stored for it; *pp becomes null. A null pp or *pp
 * does nothing. */
KVT_BASE_API void KVTBaseConfSectionFree(KVT_BASE_CONF_SECTION **pp) KVT_BASE_NOEXCEPT;

/* Releases the pair *pp; *pp becomes null. A null pp or *pp does nothing. */
KVT_BASE_API void KVTBaseConfPairFree(KVT_BASE_CONF_PAIR **pp) KVT_BASE_NOEXCEPT;

/* ---- finders and accessors: children are walked in file order and names
 * compared exactly; none of them changes the tree ---- */

/* First pair of sub (of cs when sub is null) named name, any pair for a null
 * name. Returns null when there is none. */
KVT_BASE_API KVT_BASE_CONF_PAIR *KVTBaseConfPairFind(const KVT_BASE_CONF_SECTION *cs,
                                                     const KVT_BASE_CONF_SECTION *sub,
                                                     const char *name) KVT_BASE_NOEXCEPT;

/* The next pair named name after prev in prev's section (KVTBaseConfPairFind
 * when prev is null). Returns null when there is none. */
KVT_BASE_API KVT_BASE_CONF_PAIR *KVTBaseConfPairFindNext(const KVT_BASE_CONF_SECTION *cs,
                                                         const KVT_BASE_CONF_SECTION *sub,
                                                         const KVT_BASE_CONF_PAIR *prev,
                                                         const char *name) KVT_BASE_NOEXCEPT;

/* Value of KVTBaseConfPairFind(cs, sub, name). Returns null when there is none. */
KVT_BASE_API const char *KVTBaseConfSectionValueFind(const KVT_BASE_CONF_SECTION *cs,
                                                     const KVT_BASE_CONF_SECTION *sub,
                                                     const char *name) KVT_BASE_NOEXCEPT;

/* First child section of cs whose first name is name. Returns null when there
 * is none or cs or name is null. */
KVT_BASE_API KVT_BASE_CONF_SECTION *KVTBaseConfSectionSubFind(const KVT_BASE_CONF_SECTION *cs,
                                                              const char *name) KVT_BASE_NOEXCEPT;

/* KVTBaseConfSectionSubFind(cs, name), or cs itself for a null name. Returns
 * null when there is no such child. */
KVT_BASE_API KVT_BASE_CONF_SECTION *KVTBaseConfSectionFind(const KVT_BASE_CONF_SECTION *cs,
                                                           const char *name) KVT_BASE_NOEXCEPT;

/* The next child section of cs after prev (from the first child when prev is
 * null) named name, any section for a null name. Returns null when none. */
KVT_BASE_API KVT_BASE_CONF_SECTION *KVTBaseConfSubsectionFindNext(const KVT_BASE_CONF_SECTION *cs,
                                                                  const KVT_BASE_CONF_SECTION *prev,
                                                                  const char *name) KVT_BASE_NOEXCEPT;

/* The item after prev, or the first child of cs when prev is null. Returns
 * null at the end. */
KVT_BASE_API KVT_BASE_CONF_ITEM *KVTBaseConfItemFindNext(const KVT_BASE_CONF_SECTION *cs,
                                                         const KVT_BASE_CONF_ITEM *prev) KVT_BASE_NOEXCEPT;

/* The pair's attribute. Returns null for a null pair. */
KVT_BASE_API const char *KVTBaseConfPairAttr(const KVT_BASE_CONF_PAIR *pair) KVT_BASE_NOEXCEPT;
/* The pair's value. Returns null for a null pair. */
KVT_BASE_API const char *KVTBaseConfPairValue(const KVT_BASE_CONF_PAIR *pair) KVT_BASE_NOEXCEPT;
/* The section's first name. Returns null for a null section. */
KVT_BASE_API const char *KVTBaseConfSectionName1(const KVT_BASE_CONF_SECTION *cs) KVT_BASE_NOEXCEPT;
/* The section's second name. Returns null for a null section or none. */
KVT_BASE_API const char *KVTBaseConfSectionName2(const KVT_BASE_CONF_SECTION *cs) KVT_BASE_NOEXCEPT;
/* The line the section was opened at; cs must not be null. */
KVT_BASE_API int KVTBaseConfSectionLineno(const KVT_BASE_CONF_SECTION *cs) KVT_BASE_NOEXCEPT;
/* The line the pair was read at; pair must not be null. */
KVT_BASE_API int KVTBaseConfPairLineno(const KVT_BASE_CONF_PAIR *pair) KVT_BASE_NOEXCEPT;
/* 1 when item is a section, else 0 (also for null). */
KVT_BASE_API int KVTBaseConfItemIsSection(const KVT_BASE_CONF_ITEM *item) KVT_BASE_NOEXCEPT;
/* 1 when item is a pair, else 0 (also for null). */
KVT_BASE_API int KVTBaseConfItemIsPair(const KVT_BASE_CONF_ITEM *item) KVT_BASE_NOEXCEPT;

/* The item as a pair; null stays null. An item of another kind is a
 * programming error: it logs the assertion and aborts the process. */
KVT_BASE_API KVT_BASE_CONF_PAIR *KVTBaseConfItemToPair(KVT_BASE_CONF_ITEM *item) KVT_BASE_NOEXCEPT;
/* The item as a section; null stays null. An item of another kind is a
 * programming error: it logs the assertion and aborts the process. */
KVT_BASE_API KVT_BASE_CONF_SECTION *KVTBaseConfItemToSection(KVT_BASE_CONF_ITEM *item) KVT_BASE_NOEXCEPT;
/* The pair as an item; null stays null. */
KVT_BASE_API KVT_BASE_CONF_ITEM *KVTBaseConfPairToItem(KVT_BASE_CONF_PAIR *pair) KVT_BASE_NOEXCEPT;
/* The section as an item; null stays null. */
KVT_BASE_API KVT_BASE_CONF_ITEM *KVTBaseConfSectionToItem(KVT_BASE_CONF_SECTION *cs) KVT_BASE_NOEXCEPT;

/* Writes the children of cs, indented by depth, as debug log lines, values of
 * secret keys masked. Returns 0; nothing is written for a null cs. */
KVT_BASE_API int KVTBaseConfDumpConfig(const KVT_BASE_CONF_SECTION *cs) KVT_BASE_NOEXCEPT;

/* ---- binding ---- */

/* Binds section cs (top when cs is null) to table: each row takes the value
 * of cs's pair of its name, else its default, converted to its type and
 * stored in its target; string defaults have their references expanded (top
 * is the fallback for that). Rows without either get null or 0. The section
 * records base and table, so both must live as long as the tree. Returns 0.
 * Returns -1, with a log line naming the key, for a value that does not
 * convert, an unresolvable address, an unknown type, a row without target or
 * a failing subsection; rows after it are then not bound, and with a null
 * base every string the table's rows stored is released and its target set
 * to null. */
KVT_BASE_API int KVTBaseConfSectionParse(KVT_BASE_CONF_SECTION *top, KVT_BASE_CONF_SECTION *cs, void *base,
                                         const KVT_BASE_CONF_PARSER *table) KVT_BASE_NOEXCEPT;

KVT_BASE_END_DECLS

#endif
