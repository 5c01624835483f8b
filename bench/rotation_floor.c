/* The floor for the whole-run benchmark: the file work of one rotation and nothing else. It reads
 * the configuration, looks into the source directory, reads the position, copies the due
 * bulletin's variants as text (or deletes them), and stores the next position. It draws nothing,
 * folds no case and checks little: it is what the work costs at the least. */
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static char lines[130][128];

static void slashes(char* path) {
    for (; *path; ++path)
        if (*path == '\\') *path = '/';
}

static void copy_text(const char* from, const char* to) {
    static char in[65536], out[131072];
    int source = open(from, O_RDONLY);
    int destination = open(to, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (source < 0) {
        if (destination >= 0) close(destination);
        unlink(to);
        return;
    }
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
    close(source);
    close(destination);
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
    int position = 2;
    FILE* stored = fopen("NEWS.POS", "r");
    if (stored) {
        if (fscanf(stored, "%d", &position) != 1) position = 2;
        fclose(stored);
    }
    if (position < 2 || position > count - 1) position = 2;
    static const char* const ext[5] = {".BBS", ".ANS", ".SCR", ".SRC", ".RIP"};
    char from[512], to[512];
    for (int i = 0; i < 5; ++i) {
        snprintf(from, sizeof from, "%s/%s%s", lines[0], lines[position], ext[i]);
        snprintf(to, sizeof to, "%s%s", lines[1], ext[i]);
        copy_text(from, to);
    }
    FILE* next = fopen("NEWS.POS", "w");
    if (!next) return 1;
    fprintf(next, "%d", position + 1);
    return fclose(next) == 0 ? 0 : 1;
}
