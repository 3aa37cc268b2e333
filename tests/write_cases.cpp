// write_cases DIR: writes every file of the reader's table of cases to DIR,
// for running the tools on them under valgrind.
#include "ReadCases.h"

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_cases DIR\n");
        return 2;
    }
    for (const readcases::ReadCase& c : readcases::readCases) {
        std::ofstream out(std::string(argv[1]) + "/" + c.name + ".pgm", std::ios::binary);
        out.write(c.bytes.data(), static_cast<std::streamsize>(c.bytes.size()));
        if (!out.flush()) {
            std::fprintf(stderr, "write_cases: cannot write %s\n", c.name);
            return 1;
        }
    }
    return 0;
}
