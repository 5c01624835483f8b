/* The floor for the whole-run benchmark: the file work of one rotation and nothing else, done as
 * safely as kavel does it. It reads the configuration, looks into the source directory, locks the
 * current folder and the destination's, reads the position, writes each variant the due bulletin
 * has as text to a temporary beside the destination and sends it to the disk, then renames the
 * temporaries over the old set, deletes the variants the bulletin lacks and sends the folder to
 * the disk, and stores the next position the same way. It draws nothing, folds no case and checks
 * little: it is what the work costs at the least. */
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

static char lines[130][128];

static void slashes(char* path) {
    for (; *path; ++path)
        if (*path == '\\') *path = '/';
}

/* Copies from as text into a new file to, sent to the disk; 0 when from cannot be opened. */
static int copy_text(const char* from, const char* to) {
    static char in[65536], out[131072];
    int source = open(from, O_RDONLY);
    if (source < 0) return 0;
    int destination = open(to, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (destination < 0) exit(1);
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
    close(destination);
    return 1;
}

static int lock_folder(const char* folder) {
    int fd = open(folder, O_RDONLY | O_DIRECTORY);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) exit(1);
    return fd;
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
    int here = lock_folder(".");
    int there = strcmp(folder, ".") == 0 ? here : lock_folder(folder);

    int position = 2;
    FILE* stored = fopen("NEWS.POS", "r");
    if (stored) {
        if (fscanf(stored, "%d", &position) != 1) position = 2;
        fclose(stored);
    }
    if (position < 2 || position > count - 1) position = 2;

    static const char* const ext[5] = {".BBS", ".ANS", ".SCR", ".SRC", ".RIP"};
    char from[512], to[5][512], temporary[5][512];
    int written[5];
    for (int i = 0; i < 5; ++i) {
        snprintf(from, sizeof from, "%s/%s%s", lines[0], lines[position], ext[i]);
        snprintf(to[i], sizeof to[i], "%s%s", lines[1], ext[i]);
        snprintf(temporary[i], sizeof temporary[i], "%s/.floor-%d.tmp", folder, i);
        written[i] = copy_text(from, temporary[i]);
    }
    for (int i = 0; i < 5; ++i)
        if (written[i] && rename(temporary[i], to[i]) != 0) return 1;
    for (int i = 0; i < 5; ++i)
        if (!written[i]) unlink(to[i]);
    fsync(there);

    char number[16];
    int length = snprintf(number, sizeof number, "%d", position + 1);
    int next = open(".floor-pos.tmp", O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (next < 0 || write(next, number, (size_t)length) != length || fsync(next) != 0 ||
        close(next) != 0 || rename(".floor-pos.tmp", "NEWS.POS") != 0)
        return 1;
    fsync(here);
    return 0;
}
