// DOS file services on the host: DOS names, text-mode files, the path split, the directory
// search and deletion, and files replaced whole.
#pragma once

#include "dos/names.h"
#include "dos/pathsplit.h"
#include "dos/replace.h"
#include "dos/search.h"
#include "dos/textfile.h"
