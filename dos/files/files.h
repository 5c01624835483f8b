// DOS file services on the host: DOS names, text-mode files, the path split, the directory
// search and deletion, and files replaced whole.
#pragma once

#include "files/drives.h"
#include "files/folder_locks.h"
#include "files/names.h"
#include "files/pathsplit.h"
#include "files/replace.h"
#include "files/root_rule.h"
#include "files/search.h"
#include "files/textfile.h"
