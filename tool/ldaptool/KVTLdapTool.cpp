// kvt_ldaptool: binds to the directory and, for a -u name, reports the
// user's entry and, with -n, replaces the user's password; the outcome of
// the change is the one number it prints.
#include <csignal>
#include <cstdio>
#include <openssl/crypto.h>
#include <unistd.h>

#include "KVTBaseErrLog.h"
#include "KVTBaseMisc.h"
#include "KVTLdapToolConfig.h"
#include "KVTLdapToolRun.h"
#include "KVTProgram.h"

namespace {

const char *const kUsage[] = {"\tUsage : " KVT_LDAPTOOL_PROGNAME,
                              "\t\t-f  : file name",
                              "\t\t-u  : user name",
                              "\t\t-p  : user password",
                              "\t\t-n  : user new password",
                              "\t\t-X  : debug mode",
                              nullptr};

const KVTProgramTool kLdapTool = {
    KVT_LDAPTOOL_PROGNAME, kUsage, "f:u:n:Xh", false, KVT_PROGRAM_INSTALL_ROOT "/etc/kvt_ldaptool.cfg",
    "kvt_ldaptool.log", true, &config.log_level, &config.install_path, read_config, KVTLdapToolCheckConfig,
    KVTLdapToolOption,
};

// SIGTERM and SIGINT end the run at once with status 1.
void sig_handler(int sig)
{
    KVTBaseErrLogPrint(KVT_BASE_ERR_LOG_LEVEL_ALL, "%s : *******[Receive KILL[%d] signal]******",
                       KVT_LDAPTOOL_PROGNAME, sig);
    KVTBaseErrLogPrint(KVT_BASE_ERR_LOG_LEVEL_ALL, "%s : Process stop.....", KVT_LDAPTOOL_PROGNAME);
    fflush(stdout);
    _exit(1);
}

} // namespace

int main(int argc, char **argv)
{
    KVT_BASE_CONF_SECTION *tree = KVTProgramToolStart(&kLdapTool, argc, argv);
    KVTBaseMiscSwitchUserGroup("root", "root");  // a failure is logged; the run goes on
    signal(SIGTERM, sig_handler);
    signal(SIGINT, sig_handler);
    KVTProgramToolBanner(KVT_PROGRAM_BANNER_START);
    KVTLdapToolRun(ldaptool_options);
    // The new password, as given and as sent, leaves memory with the run.
    OPENSSL_cleanse(ldaptool_options.new_password.data(), ldaptool_options.new_password.size());
    OPENSSL_cleanse(ldaptool_options.new_password_value.data(), ldaptool_options.new_password_value.size());
    KVTProgramToolBanner(KVT_PROGRAM_BANNER_END);
    KVTProgramEnd(&tree, 0);
}
