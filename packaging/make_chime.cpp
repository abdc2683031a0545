#include "support/ChimeWav.h"

#include <QFile>

#include <cstdio>

// Writes the default call sound of the package: a chime of one second.
int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_chime OUTPUT.wav\n");
        return 64;
    }
    QFile out(QString::fromLocal8Bit(argv[1]));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        out.write(numora::test::ChimeWav(1000)) < 0 || !out.flush()) {
        std::fprintf(stderr, "make_chime: %s\n", qPrintable(out.errorString()));
        return 1;
    }
    return 0;
}
