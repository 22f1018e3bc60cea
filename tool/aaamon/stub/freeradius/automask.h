/* Empty on purpose: Debian's autoconf.h includes this header, which the
 * development package does not ship. Nothing from it is needed. */
