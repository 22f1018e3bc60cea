// Settings rows that both modules' tables hold, with the same keys, kinds
// and defaults. T is the module's settings record.
#ifndef KVT_SETTINGS_ROWS_H
#define KVT_SETTINGS_ROWS_H

#include <cstddef>

#include "aaad.h"
#include "defaults.h"
#include "settings_blocks.h"

// Each row holds the setting's key, its value kind, the field's byte offset in the record T, a
// null fourth member and its default as text. offsetof takes a nested member path, so
// sql.sql_driver reaches a field inside the record's sql member.
#define KVT_ROW(T, key, type, field, dflt) {key, type, offsetof(T, field), nullptr, dflt}
// The key is the field name stringified, so this form fits only where the key and the field agree.
// KVT_CONNECTION_ROWS and KVT_FRAMEWORK_ROWS call KVT_ROW directly because their keys, such as
// "driver" and "sqltracefile", differ from the fields they fill.
#define KVT_STR(T, field, dflt) KVT_ROW(T, #field, PW_TYPE_STRING_PTR, field, dflt)
// Integer defaults are written as text, such as "60" or "-9999"; the grouped fields these rows
// name in settings_blocks.h are int.
#define KVT_INT(T, field, dflt) KVT_ROW(T, #field, PW_TYPE_CONF_INTEGER, field, dflt)
// Boolean defaults are written as "no" in the row lists below; the fields they name, such as
// sqltrace and forward_scan, are int-typed wherever the shared groups show them.
#define KVT_BOOL(T, field, dflt) KVT_ROW(T, #field, PW_TYPE_BOOLEAN, field, dflt)
// Rows of a field inside one of the shared groups (settings_blocks.h).
#define KVT_STR_IN(T, group, field, dflt) KVT_ROW(T, #field, PW_TYPE_STRING_PTR, group.field, dflt)
// The key stays the bare field name while the offset reaches into the group: KVT_INT_IN(T, token,
// default_hw_otp_period, "60") gives the key "default_hw_otp_period" at offsetof(T,
// token.default_hw_otp_period).
#define KVT_INT_IN(T, group, field, dflt) KVT_ROW(T, #field, PW_TYPE_CONF_INTEGER, group.field, dflt)
// The group argument must be the member name T gives the shared struct, as reply, delivery and
// token do in the row lists below; any other name leaves offsetof with no such member, and the
// table does not compile.
#define KVT_BOOL_IN(T, group, field, dflt) KVT_ROW(T, #field, PW_TYPE_BOOLEAN, group.field, dflt)
// Closes a table with a null key, kind -1 and offset 0. None of the row lists in this header
// includes it, so it has to follow the last row of a table.
#define KVT_END_ROW {nullptr, -1, 0, nullptr, nullptr}

// The connection settings the SQL driver reads by place.
#define KVT_CONNECTION_ROWS(T)                                                                  \
  KVT_ROW(T, "driver", PW_TYPE_STRING_PTR, sql.sql_driver, "None"),                             \
  KVT_ROW(T, "server", PW_TYPE_STRING_PTR, sql.sql_server, nullptr),                            \
  KVT_ROW(T, "port", PW_TYPE_STRING_PTR, sql.sql_port, nullptr),                                \
  KVT_ROW(T, "login", PW_TYPE_STRING_PTR, sql.sql_login, nullptr),                              \
  KVT_ROW(T, "password", PW_TYPE_STRING_PTR, sql.sql_password, nullptr),                        \
  KVT_ROW(T, "radius_db", PW_TYPE_STRING_PTR, sql.sql_db, nullptr),                             \
  KVT_ROW(T, "num_sql_socks", PW_TYPE_CONF_INTEGER, sql.sql_num_socks, "5"),                    \
  KVT_ROW(T, "connect_failure_retry_delay", PW_TYPE_CONF_INTEGER, sql.sql_connect_failure_retry_delay, "60"), \
  KVT_ROW(T, "character_set", PW_TYPE_STRING_PTR, sql.sql_character_set, nullptr),              \
  KVT_ROW(T, "lifetime", PW_TYPE_CONF_INTEGER, sql.lifetime, "0"),                              \
  KVT_ROW(T, "max_queries", PW_TYPE_CONF_INTEGER, sql.max_queries, "0")

// The status pairs and the user's address in the reply.
#define KVT_REPLY_ROWS(T)                                                                       \
  KVT_STR_IN(T, reply, reply_attr_for_user_status_ok, nullptr),                                 \
  KVT_STR_IN(T, reply, reply_value_for_user_status_ok, nullptr),                                \
  KVT_STR_IN(T, reply, reply_attr_for_user_status_error, nullptr),                              \
  KVT_STR_IN(T, reply, reply_value_for_user_status_error, nullptr),                             \
  KVT_BOOL_IN(T, reply, enable_reply_user_ip_address, "no"),                                    \
  KVT_STR_IN(T, reply, reply_attr_for_user_ip_address, "Framed-IP-Address")

// The SMS and mail commands and their texts.
#define KVT_DELIVERY_ROWS(T)                                                                    \
  KVT_STR_IN(T, delivery, mail_cmd, nullptr), KVT_STR_IN(T, delivery, mail_message, nullptr),    \
  KVT_STR_IN(T, delivery, mail_subject, nullptr), KVT_STR_IN(T, delivery, mail_sender, nullptr), \
  KVT_STR_IN(T, delivery, sms_cmd, nullptr), KVT_STR_IN(T, delivery, sms_message, nullptr),      \
  KVT_STR_IN(T, delivery, sms_sender, nullptr)

// The framework's own settings; trace_file is the module's default.
#define KVT_FRAMEWORK_ROWS(T, trace_file)                                                       \
  KVT_ROW(T, "sqltrace", PW_TYPE_BOOLEAN, sqltrace, "no"),                                      \
  KVT_ROW(T, "sqltracefile", PW_TYPE_STRING_PTR, tracefile, trace_file),                        \
  KVT_ROW(T, "sql_user_name", PW_TYPE_STRING_PTR, query_user, kvt::defaults::kSqlUserName),     \
  KVT_ROW(T, "safe-characters", PW_TYPE_STRING_PTR, allowed_chars, kvt::defaults::kSafeCharacters)

// Token verification; api, vendor and model are the module's default codes.
#define KVT_TOKEN_ROWS(T, api, vendor, model)                                                   \
  KVT_INT_IN(T, token, set_ext_user_flag, "6"),                                                 \
  KVT_INT_IN(T, token, compare_max_otp_correction_time, "60"),                                  \
  KVT_BOOL_IN(T, token, forward_scan, "no"),                                                    \
  KVT_INT_IN(T, token, compare_max_otp_length, "0"),                                            \
  KVT_STR_IN(T, token, default_hw_otp_api_code, api),                                           \
  KVT_STR_IN(T, token, default_hw_otp_vendor_code, vendor),                                     \
  KVT_STR_IN(T, token, default_hw_otp_model_code, model),                                       \
  KVT_INT_IN(T, token, default_hw_otp_offset, "-9999"),                                         \
  KVT_INT_IN(T, token, default_hw_otp_period, "60"),                                            \
  KVT_INT_IN(T, token, default_hw_otp_period_011, "60"),                                        \
  KVT_INT_IN(T, token, default_hw_otp_period_1001, "30"),                                       \
  KVT_INT_IN(T, token, default_hw_time_correct_offset, "0"),                                    \
  KVT_INT_IN(T, token, default_hw_otp_algorithm, "2"),                                          \
  KVT_STR_IN(T, token, code_token, "code"), KVT_STR_IN(T, token, msg_token, "msg"),             \
  KVT_STR_IN(T, token, timestamp_token, "time"), KVT_STR_IN(T, token, otp_offset_token, "offset"), \
  KVT_STR_IN(T, token, authCnt_token, "authCnt"), KVT_STR_IN(T, token, failCnt_token, "failCnt")

// The framework's fields of the record, for kModule.
#define KVT_FRAMEWORK_FIELDS(T)                                                                 \
  kvt::FrameworkFields{offsetof(T, sqltrace), offsetof(T, tracefile), offsetof(T, query_user),  \
                       offsetof(T, allowed_chars), offsetof(T, xlat_name)}

#endif
