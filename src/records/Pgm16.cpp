// Image::Pgm16: the record, its reader and its writer.
#include "Pgm.h"

#include "reading/PgmReadImage.h"
#include "saving/PgmWrite.h"

#include <cstring>
#include <utility>

namespace Image {

// ---------------------------------------------------------------------------
// The record

Pgm16::Pgm16() : width(0), height(0), maxValue(0), sampleCount(0), data(nullptr) { }

// A copy owns a buffer of its own; a buffer of 0 samples is copied as one.
Pgm16::Pgm16(const Pgm16& other)
    : width(other.width), height(other.height), maxValue(other.maxValue),
      sampleCount(other.sampleCount), data(nullptr)
{
    // A null buffer stays null in the copy, though the size fields are copied all the same.
    if (other.data) {
        data = new uint16_t[static_cast<size_t>(sampleCount)];
        std::memcpy(data, other.data, static_cast<size_t>(sampleCount) * sizeof(uint16_t));
    }
}

// Starting from the empty record means the swap leaves the source empty, with a null buffer to
// delete.
Pgm16::Pgm16(Pgm16&& other) noexcept : Pgm16() { swap(other); }

Pgm16::~Pgm16() { delete[] data; }

// The old buffer goes once the copy is made.
Pgm16& Pgm16::operator=(const Pgm16& other)
{
    if (this != &other) {
        // If this allocation throws, the record still holds its old image untouched.
        Pgm16 copy(other);
        swap(copy);
    }
    return *this;
}

Pgm16& Pgm16::operator=(Pgm16&& other) noexcept
{
    // Without this test, moving a record onto itself would free its own image.
    if (this != &other) {
        // Cleared first, so that the source ends up empty instead of holding this record's old
        // buffer.
        init();
        swap(other);
    }
    return *this;
}

// Only numbers and a pointer change hands, so nothing can throw, which the noexcept moves rely on.
void Pgm16::swap(Pgm16& other) noexcept
{
    std::swap(width, other.width);
    std::swap(height, other.height);
    std::swap(maxValue, other.maxValue);
    std::swap(sampleCount, other.sampleCount);
    std::swap(data, other.data);
}

void Pgm16::init()
{
    sampleCount = 0;
    maxValue = 0;
    height = 0;
    width = 0;
    delete[] data;
    // The destructor or another init would otherwise delete the same buffer again.
    data = nullptr;
}

// ---------------------------------------------------------------------------
// Reading

bool Pgm16::read(const char* fileName)
{
    ReadError ignored;
    return read(fileName, ignored);
}

bool Pgm16::read(const char* fileName, ReadError& error)
{
    // The earlier image goes before the file is tried, so a failed read loses it too.
    init();
    return reader::readRecord(fileName, reader::RecordFields::of(*this), error);
}

// ---------------------------------------------------------------------------
// Writing

bool Pgm16::save(const Target& target, int width, int height, int maxValue, const uint16_t* samples,
    const SaveOptions& options)
{
    // The parameters hide the record's fields of the same names. Bad arguments fail with EINVAL
    // before anything is written: 70000 by 40000, say, is 2800000000 samples, above the limit of
    // 2147483647.
    return writer::save(target, width, height, maxValue, samples, options);
}

bool Pgm16::save(const char* fileName, int width, int height, int maxValue, const uint16_t* samples)
{
    return save(Target(fileName), width, height, maxValue, samples);
}

bool Pgm16::save(const char* fileName, int width, int height, int maxValue, const uint16_t* samples,
    const SaveOptions& options)
{
    return save(Target(fileName), width, height, maxValue, samples, options);
}

bool Pgm16::saveToDescriptor(int fd, int width, int height, int maxValue, const uint16_t* samples)
{
    return save(Target::descriptor(fd), width, height, maxValue, samples);
}

} // namespace Image
