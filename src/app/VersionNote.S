/* The four-part program version as an ELF note, so that the update check can
   read the version of a program file without running it.
   Note name "NUMORA", type 1, descriptor: four 32-bit numbers a.b.c.d. */
#include "Version.h"

        .section .note.numora.version, "a", @note
        .balign 4
        .long 7                         /* name size, with the NUL */
        .long 16                        /* descriptor size */
        .long 1                         /* type: file version */
        .asciz "NUMORA"
        .balign 4
        .long NUMORA_VERSION_MAJOR
        .long NUMORA_VERSION_MINOR
        .long NUMORA_VERSION_PATCH
        .long NUMORA_VERSION_TWEAK

        .section .note.GNU-stack, "", @progbits
