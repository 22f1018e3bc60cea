/*
 * Stand-in for the Oracle client library (libclntsh): the calls, types and
 * constants the database layer's Oracle backend uses, over an SQLite file.
 * Written for this project's tests; it is not the vendor's interface and
 * covers only what the backend needs.
 *
 * The connect string of a logon is the path of an existing SQLite file.
 * Results of the calls: OCI_SUCCESS, OCI_SUCCESS_WITH_INFO, OCI_NO_DATA,
 * OCI_ERROR (the error handle then holds "ORA-nnnnn: text"), or
 * OCI_INVALID_HANDLE for a missing or mistyped handle. Switches for tests:
 * oci_switches.h.
 */
#ifndef KVT_STANDIN_OCI_H
#define KVT_STANDIN_OCI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t sword;
typedef int32_t sb4;
typedef int16_t sb2;
typedef uint32_t ub4;
typedef uint16_t ub2;
typedef unsigned char OraText;

typedef struct OCIEnv OCIEnv;
typedef struct OCIError OCIError;
typedef struct OCISvcCtx OCISvcCtx;
typedef struct OCIStmt OCIStmt;
typedef struct OCIParam OCIParam;
typedef struct OCIDefine OCIDefine;
typedef struct OCISnapshot OCISnapshot;

/* Results. */
#define OCI_SUCCESS 0
#define OCI_SUCCESS_WITH_INFO 1
#define OCI_NO_DATA 100
#define OCI_ERROR (-1)
#define OCI_INVALID_HANDLE (-2)

/* Modes. */
#define OCI_DEFAULT 0x00
#define OCI_THREADED 0x01
#define OCI_COMMIT_ON_SUCCESS 0x20

/* Handle and descriptor types. */
#define OCI_HTYPE_ENV 1
#define OCI_HTYPE_ERROR 2
#define OCI_HTYPE_STMT 4
#define OCI_DTYPE_PARAM 53

/* Attributes. */
#define OCI_ATTR_DATA_SIZE 1
#define OCI_ATTR_DATA_TYPE 2
#define OCI_ATTR_ROW_COUNT 9
#define OCI_ATTR_PARAM_COUNT 18

/* Statement syntax and fetch orientation. */
#define OCI_NTV_SYNTAX 1
#define OCI_FETCH_NEXT 0x02

/* Data type codes a column's parameter reports, and SQLT_STR for defines. */
#define SQLT_CHR 1   /* VARCHAR2 */
#define SQLT_NUM 2   /* NUMBER */
#define SQLT_INT 3   /* integer */
#define SQLT_FLT 4   /* float */
#define SQLT_STR 5   /* null-terminated string */
#define SQLT_PDN 7   /* packed decimal */
#define SQLT_LNG 8   /* LONG */
#define SQLT_VCS 9   /* VARCHAR */
#define SQLT_DAT 12  /* DATE */
#define SQLT_BIN 23  /* RAW */
#define SQLT_UIN 68  /* unsigned integer */
#define SQLT_AFC 96  /* CHAR */
#define SQLT_CLOB 112
#define SQLT_BLOB 113
#define SQLT_TIMESTAMP 187

/* Makes an environment. The context and memory callbacks must be absent.
 * Returns OCI_SUCCESS; OCI_ERROR leaves *envp NULL. */
sword OCIEnvCreate(OCIEnv **envp, ub4 mode, void *ctxp, void *(*malocfp)(void *, size_t),
                   void *(*ralocfp)(void *, void *, size_t), void (*mfreefp)(void *, void *),
                   size_t xtramem_sz, void **usrmempp);

/* Makes an error (OCI_HTYPE_ERROR) or statement (OCI_HTYPE_STMT) handle of an environment.
 * Returns OCI_SUCCESS; OCI_INVALID_HANDLE or OCI_ERROR leave *hndlpp NULL. */
sword OCIHandleAlloc(const void *parenth, void **hndlpp, ub4 type, size_t xtramem_sz, void **usrmempp);

/* Frees a handle of the given type (free statements and error handles before their environment).
 * Returns OCI_SUCCESS; OCI_INVALID_HANDLE when the handle is missing or of another type. */
sword OCIHandleFree(void *hndlp, ub4 type);

/* Opens a session on the SQLite file the connect string names and makes *svchp for it.
 * Returns OCI_SUCCESS; OCI_ERROR (ORA-01017 refused, ORA-12154 no such database) leaves *svchp NULL. */
sword OCILogon(OCIEnv *envhp, OCIError *errhp, OCISvcCtx **svchp, const OraText *username, ub4 uname_len,
               const OraText *password, ub4 passwd_len, const OraText *dbname, ub4 dbname_len);

/* Ends the session (an open transaction is rolled back) and frees the service context.
 * Returns OCI_SUCCESS, or OCI_ERROR when the session was already lost (freed all the same). */
sword OCILogoff(OCISvcCtx *svchp, OCIError *errhp);

/* Takes the statement text for the next execution (the text is copied); nothing runs yet.
 * Returns OCI_SUCCESS; OCI_ERROR for an empty text, leaving the handle unprepared. */
sword OCIStmtPrepare(OCIStmt *stmtp, OCIError *errhp, const OraText *stmt, ub4 stmt_len, ub4 language,
                     ub4 mode);

/* Runs the prepared statement in the session: a select with iters 0 (OCI_NO_DATA when it has
 * no row), any other statement with iters 1 (committed with OCI_COMMIT_ON_SUCCESS).
 * Returns OCI_SUCCESS, OCI_SUCCESS_WITH_INFO, OCI_NO_DATA or OCI_ERROR; a failed statement
 * changes nothing. */
sword OCIStmtExecute(OCISvcCtx *svchp, OCIStmt *stmtp, OCIError *errhp, ub4 iters, ub4 rowoff,
                     const OCISnapshot *snap_in, OCISnapshot *snap_out, ub4 mode);

/* Reads an attribute: of a statement (OCI_ATTR_PARAM_COUNT, OCI_ATTR_ROW_COUNT, both ub4) or of
 * a column's parameter (OCI_ATTR_DATA_TYPE, OCI_ATTR_DATA_SIZE, both ub2).
 * Returns OCI_SUCCESS; OCI_ERROR leaves *attributep unchanged. */
sword OCIAttrGet(const void *trgthndlp, ub4 trghndltyp, void *attributep, ub4 *sizep, ub4 attrtype,
                 OCIError *errhp);

/* The parameter of select-list column pos (from 1) of an executed statement; the statement owns it.
 * Returns OCI_SUCCESS; OCI_ERROR leaves *parmdpp unchanged. */
sword OCIParamGet(const void *hndlp, ub4 htype, OCIError *errhp, void **parmdpp, ub4 pos);

/* Defines column position as a null-terminated text (SQLT_STR) of value_sz bytes with an
 * indicator (-1 for a NULL value, which leaves the buffer as it was).
 * Returns OCI_SUCCESS; OCI_ERROR defines nothing. */
sword OCIDefineByPos(OCIStmt *stmtp, OCIDefine **defnpp, OCIError *errhp, ub4 position, void *valuep,
                     sb4 value_sz, ub2 dty, void *indp, ub2 *rlenp, ub2 *rcodep, ub4 mode);

/* Fetches the next row into the defined buffers (nrows 1, OCI_FETCH_NEXT); nrows 0 cancels
 * the cursor. Returns OCI_SUCCESS; OCI_NO_DATA (ORA-01403) after the last row;
 * OCI_SUCCESS_WITH_INFO (ORA-01406) when a value was cut to its buffer; OCI_ERROR. */
sword OCIStmtFetch(OCIStmt *stmtp, OCIError *errhp, ub4 nrows, ub2 orientation, ub4 mode);

/* Copies error record recordno (1) of an error handle into bufp and its number into *errcodep.
 * Returns OCI_SUCCESS; OCI_NO_DATA with *errcodep 0 and bufp empty when there is no record. */
sword OCIErrorGet(void *hndlp, ub4 recordno, OraText *sqlstate, sb4 *errcodep, OraText *bufp, ub4 bufsiz,
                  ub4 type);

/* Breaks the call running in the service context's session (safe in a signal handler): the
 * call fails with ORA-01013. Returns OCI_SUCCESS; OCI_INVALID_HANDLE without a context. */
sword OCIBreak(void *hndlp, OCIError *errhp);

#ifdef __cplusplus
}
#endif

#endif
