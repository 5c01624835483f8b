/* The floor for the whole-run benchmark: the file work of one rotation and nothing else, done as
 * safely as kavel does it. It reads the configuration, looks into the source directory, locks the
 * current folder and the destination's through lock files, reads the position, writes each
 * variant the due bulletin has as text to a file without a name (O_TMPFILE, mode 0600) beside
 * the destination, sends it to the disk, gives it its mode and links it in under a temporary name,
 * then renames the temporaries over the old set, deletes the variants the bulletin lacks and
 * sends the folder to the disk, and stores the next position the same way. Like kavel it works in
 * the folders through their open descriptors, opens a file for reading only after an O_PATH look,
 * opens a lock file for reading and checks it, and checks the free room before a copy. Like
 * kavel it first asks whether the runner may read each source variant and make files in the
 * destination's folder and the current folder (faccessat), the decisions --check shares with the
 * run. It draws nothing, folds no case and checks little: it is what the work costs at the
 * least. */
#define _GNU_SOURCE /* O_PATH, O_TMPFILE */
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

static char lines[130][128];

static void slashes(char* path) {
    for (; *path; ++path)
        if (*path == '\\') *path = '/';
}

/* Opens name in folder for reading after a look through an O_PATH descriptor. */
static int open_regular(int folder, const char* name, struct stat* info) {
    int found = openat(folder, name, O_PATH | O_CLOEXEC);
    if (found < 0) return -1;
    if (fstat(found, info) != 0 || !S_ISREG(info->st_mode)) exit(1);
    char through[32];
    snprintf(through, sizeof through, "/proc/self/fd/%d", found);
    int fd = open(through, O_RDONLY | O_CLOEXEC);
    close(found);
    return fd;
}

/* A file without a name in folder, open for writing, only its owner's. */
static int create_nameless(int folder) {
    int fd = openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) exit(1);
    return fd;
}

/* Gives the written file its mode, then its name in folder, and closes it. */
static void name_file(int fd, int folder, const char* name) {
    char through[32];
    snprintf(through, sizeof through, "/proc/self/fd/%d", fd);
    if (fchmod(fd, 0644) != 0 || linkat(AT_FDCWD, through, folder, name, AT_SYMLINK_FOLLOW) != 0 ||
        close(fd) != 0)
        exit(1);
}

/* Copies from as text into a new file to, sent to the disk; 0 when from cannot be opened. */
static int copy_text(int from_folder, const char* from, int to_folder, const char* to) {
    static char in[65536], out[131072];
    struct stat info;
    int source = open_regular(from_folder, from, &info);
    if (source < 0) return 0;
    struct statvfs room;
    if (fstatvfs(to_folder, &room) != 0 || (unsigned long long)info.st_size >
                                                 (unsigned long long)room.f_bavail * room.f_frsize)
        exit(1);
    int destination = create_nameless(to_folder);
    ssize_t got;
    while ((got = read(source, in, sizeof in)) > 0) {
        size_t used = 0;
        for (ssize_t i = 0; i < got; ++i) {
            if (in[i] == '\r') continue;
            if (in[i] == '\n') out[used++] = '\r';
            out[used++] = in[i];
        }
        if (write(destination, out, used) != (ssize_t)used) exit(1);
    }
    if (fsync(destination) != 0) exit(1);
    close(source);
    name_file(destination, to_folder, to);
    return 1;
}

static int open_folder(const char* path) {
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) exit(1);
    return fd;
}

static void lock_folder(int folder) {
    int fd = openat(folder, ".kavel.lock", O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) fd = openat(folder, ".kavel.lock", O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1 ||
        flock(fd, LOCK_EX | LOCK_NB) != 0)
        exit(1);
}

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    FILE* config = fopen(argv[1], "r");
    if (!config) return 1;
    int count = 0;
    char line[256];
    while (count < 128 && fgets(line, sizeof line, config)) {
        line[strcspn(line, "\r\n")] = 0;
        if (line[0]) strcpy(lines[count++], line);
    }
    fclose(config);
    if (count < 3) return 1;
    slashes(lines[0]);
    slashes(lines[1]);
    DIR* source = opendir(lines[0]);
    if (!source || !readdir(source)) return 1;
    closedir(source);

    char folder[128] = ".";
    const char* slash = strrchr(lines[1], '/');
    if (slash) snprintf(folder, sizeof folder, "%.*s", (int)(slash - lines[1]), lines[1]);
    int here = open_folder(".");
    int there = strcmp(folder, ".") == 0 ? here : open_folder(folder);
    int sources = open_folder(lines[0]);
    lock_folder(here);
    if (there != here) lock_folder(there);

    int position = 2;
    struct stat info;
    int stored = open_regular(here, "NEWS.POS", &info);
    if (stored >= 0) {
        char number[16] = {0};
        if (read(stored, number, sizeof number - 1) <= 0 || sscanf(number, "%d", &position) != 1)
            position = 2;
        close(stored);
    }
    if (position < 2 || position > count - 1) position = 2;
    if (faccessat(here, ".", W_OK | X_OK, AT_EACCESS) != 0 ||
        faccessat(there, ".", W_OK | X_OK, AT_EACCESS) != 0)
        return 1;

    static const char* const ext[5] = {".BBS", ".ANS", ".SCR", ".SRC", ".RIP"};
    const char* base = slash ? slash + 1 : lines[1];
    char from[512], to[5][512], temporary[5][512];
    int written[5];
    for (int i = 0; i < 5; ++i) {
        snprintf(from, sizeof from, "%s%s", lines[position], ext[i]);
        snprintf(to[i], sizeof to[i], "%s%s", base, ext[i]);
        snprintf(temporary[i], sizeof temporary[i], ".floor-%d.tmp", i);
        written[i] = faccessat(sources, from, R_OK, AT_EACCESS) == 0 &&
                     copy_text(sources, from, there, temporary[i]);
    }
    for (int i = 0; i < 5; ++i)
        if (written[i] && renameat(there, temporary[i], there, to[i]) != 0) return 1;
    for (int i = 0; i < 5; ++i)
        if (!written[i]) unlinkat(there, to[i], 0);
    fsync(there);

    char number[16];
    int length = snprintf(number, sizeof number, "%d", position + 1);
    int next = create_nameless(here);
    if (write(next, number, (size_t)length) != length || fsync(next) != 0) return 1;
    name_file(next, here, ".floor-pos.tmp");
    if (renameat(here, ".floor-pos.tmp", here, "NEWS.POS") != 0) return 1;
    fsync(here);
    return 0;
}
