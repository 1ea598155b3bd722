/* Prints port 0x61 as the guest's hardware has it now, after the program under test has gone:
 * what the program left there is what a user would hear from the speaker.
 * Built static, so that it needs nothing in the guest but the kernel. */
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/io.h>

int main(void) {
    if (ioperm(0x61, 1, 1) != 0) {
        fprintf(stderr, "porta61: ioperm: %s\n", strerror(errno));
        return 1;
    }
    printf("0x%02X\n", inb(0x61));
    return 0;
}
