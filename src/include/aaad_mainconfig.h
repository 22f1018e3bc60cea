/* The AAA server's main settings that the modules read. */
#ifndef AAAD_MAINCONFIG_H
#define AAAD_MAINCONFIG_H

#ifdef __cplusplus
extern "C" {
#endif

/* Message templates (printf formats) named by the cause codes. */
#define KVT_ERRCFG_NAMES(X)                                                                  \
  X(err_auth_000) X(err_auth_001) X(err_auth_001_0) X(err_auth_017) X(err_auth_017_0)        \
  X(err_auth_017_1) X(err_auth_017_2) X(err_auth_017_3) X(err_auth_017_4) X(err_auth_017_5)  \
  X(err_auth_017_6) X(err_auth_017_7) X(err_auth_017_8) X(err_auth_017_9) X(err_auth_018_1)  \
  X(err_auth_018_2) X(err_auth_018_3) X(err_auth_018_4) X(err_auth_018_5) X(err_auth_018_6)  \
  X(err_auth_021) X(err_auth_021_1) X(err_auth_021_2) X(err_auth_021_3) X(err_auth_021_4)    \
  X(err_auth_021_5) X(err_auth_021_6) X(err_auth_999)

/* One char * field per name in KVT_ERRCFG_NAMES, in list order, so adding a name to the list adds
   its field here. */
typedef struct errcfg {
#define KVT_ERRCFG_FIELD(n) char *n;
  KVT_ERRCFG_NAMES(KVT_ERRCFG_FIELD)
#undef KVT_ERRCFG_FIELD
} ERRCFG;

typedef struct main_config {
  ERRCFG errcfg;
  /* Non-zero makes Kvtdouble's POST_AUTH accept every named user at once, before any State, NAS or
     member lookup. */
  int allow_all_user;
  char *check_aaamon_user;
  char *site;
  /* Zero turns the limit off in fail_count_update; otherwise the failure that brings the stored
     count to this value also sets the OTP status to 0. */
  int max_fail_count;
  char *password_seed;
  /* online_otp_time is in seconds: it is added to time() for the stored OTP expiry. */
  int otp_correction_time;
  int online_otp_time;
  int OTP_length;
  char *sender_manager_sms_number;
  char *sms_send_message;
  /* Only the exact text "6.3" turns on otp_type_code_select. */
  char *version_info;
  int sw_otp_period;
} MAIN_CONFIG;

/* Read only for the modules. */
extern MAIN_CONFIG KVTRadMlibMainConfig;

#ifdef __cplusplus
}
#endif

#endif
