#include "Pgm.h"

#include "PgmRead.h"

#include <cstring>
#include <iostream>

namespace Image {

// ---------------------------------------------------------------------------
// The record

Pgm::Pgm() : width(0), height(0), maxValue(0), dataSize(0), data(nullptr) { }

Pgm::Pgm(const Pgm& other) : data(nullptr) { copyFrom(other); }

Pgm::~Pgm() { releaseData(); }

Pgm& Pgm::operator=(const Pgm& other)
{
    if (this == &other)
        return *this;
    releaseData();
    copyFrom(other);
    return *this;
}

// Takes the fields of other and a copy of its buffer; this record holds no
// buffer when called. A buffer of 0 bytes is copied as one.
void Pgm::copyFrom(const Pgm& other)
{
    width = other.width;
    height = other.height;
    maxValue = other.maxValue;
    dataSize = other.dataSize;
    if (other.data) {
        data = new unsigned char[static_cast<size_t>(dataSize)];
        std::memcpy(data, other.data, static_cast<size_t>(dataSize));
    }
}

void Pgm::releaseData()
{
    delete[] data;
    data = nullptr;
}

void Pgm::init()
{
    dataSize = 0;
    maxValue = 0;
    height = 0;
    width = 0;
    releaseData();
}

// ---------------------------------------------------------------------------
// Reading

bool Pgm::read(const char* fileName)
{
    ReadError ignored;
    return read(fileName, ignored);
}

bool Pgm::read(const char* fileName, ReadError& error)
{
    init();
    return reader::readRecord(
        fileName, reader::Fields<unsigned char>{ width, height, maxValue, dataSize, data }, error);
}

bool Pgm::readDataAscii(std::ifstream& in, int count, unsigned char* dest)
{
    const size_t samples = count > 0 ? static_cast<size_t>(count) : 0;
    if (!in.good()) {
        if (samples)
            std::memset(dest, 0, samples);
        return samples == 0;
    }
    const reader::TextScan scan = reader::readText(*in.rdbuf(), dest, samples);
    const bool ok = scan.done && !scan.readError;
    if (scan.metEnd)
        in.setstate(std::ios_base::eofbit);
    if (!ok)
        in.setstate(std::ios_base::failbit);
    return ok;
}

bool Pgm::readDataBinary(std::ifstream& in, int count, unsigned char* dest)
{
    if (count <= 0)
        return true;
    const size_t n = static_cast<size_t>(count);
    if (!in.good())
        std::memset(dest, 0, n);
    const int64_t got = in.good() ? reader::readRaw(*in.rdbuf(), dest, n, 1) : -1;
    if (got == count)
        return true;
    in.setstate(got < 0 ? std::ios_base::failbit : std::ios_base::eofbit | std::ios_base::failbit);
    return false;
}

// ---------------------------------------------------------------------------
// The report, the same for both records

namespace {

void printReport(int width, int height, int maxValue, int64_t dataSize)
{
    std::cout << "===== Pgm =====\n"
              << "Width: " << width << " pixels.\n"
              << "Height: " << height << " pixels.\n"
              << "Max Value: " << maxValue << "\n"
              << "Data Size: " << dataSize << " bytes.\n"
              << "\n"
              << std::flush;
}

} // namespace

void Pgm::printSelf() const { printReport(width, height, maxValue, dataSize); }

void Pgm16::printSelf() const { printReport(width, height, maxValue, getDataSize()); }

} // namespace Image
