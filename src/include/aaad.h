/* Everything of the AAA server interface the modules build against. */
#ifndef AAAD_H
#define AAAD_H

#include "aaad_conf.h"
#include "aaad_log.h"
#include "aaad_mainconfig.h"
#include "aaad_misc.h"
#include "aaad_module.h"
#include "aaad_pairs.h"
#include "aaad_request.h"
#include "aaad_sql.h"
#include "aaad_xlat.h"

#endif
