// Runs a program as an ordinary user, for the checks that must not run as root:
//   drop_privileges UID GID[,SUPPLEMENTARY_GID...] PROGRAM [ARGUMENT...]
// Open file descriptors are handed down, so a test can keep one that only root could open.
#define _GNU_SOURCE
#include <grp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char *argv[]) {
    if (argc < 4) {
        fprintf(stderr, "usage: drop_privileges UID GID[,GID...] PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    const uid_t uid = (uid_t)strtoul(argv[1], NULL, 10);
    gid_t groups[16];
    size_t groupCount = 0;
    for (char *item = strtok(argv[2], ","); item && groupCount < 16; item = strtok(NULL, ","))
        groups[groupCount++] = (gid_t)strtoul(item, NULL, 10);
    if (groupCount == 0) {
        fprintf(stderr, "drop_privileges: no group\n");
        return 2;
    }
    // Groups first: once the user id has changed, the groups can no longer be changed.
    if (setgroups(groupCount - 1, groups + 1) != 0 || setgid(groups[0]) != 0 || setuid(uid) != 0) {
        perror("drop_privileges");
        return 2;
    }
    execv(argv[3], argv + 3);
    perror(argv[3]);
    return 127;
}
