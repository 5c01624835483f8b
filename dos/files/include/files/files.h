// DOS file services on the host: DOS names, text-mode files, the path split, the directory
// search and deletion, files replaced whole, what the running user may do, and how messages
// name files.
#pragma once

#include "files/access.h"
#include "files/drives.h"
#include "files/folder_locks.h"
#include "files/messages.h"
#include "files/names.h"
#include "files/pathsplit.h"
#include "files/replace.h"
#include "files/root_rule.h"
#include "files/search.h"
#include "files/textfile.h"
#include "files/work_folder.h"
