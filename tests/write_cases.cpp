// write_cases DIR: writes every file of the reader's tables of cases (PGM,
// and PBM and PAM) to DIR, for running the tools on them under valgrind.
#include "FamilyCases.h"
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
    const auto write = [&](const char* name, const std::string& bytes) {
        std::ofstream out(std::string(argv[1]) + "/" + name + ".pgm", std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (out.flush())
            return true;
        std::fprintf(stderr, "write_cases: cannot write %s\n", name);
        return false;
    };
    for (const readcases::ReadCase& c : readcases::readCases)
        if (!write(c.name, c.bytes))
            return 1;
    for (const familycases::FamilyCase& c : familycases::familyCases)
        if (!write(c.name, c.bytes))
            return 1;
    return 0;
}
