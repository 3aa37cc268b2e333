// Checks on Image::Pgm and Image::Pgm16 records shared by the tests.
#ifndef PGMVIEW_EXPECT_H
#define PGMVIEW_EXPECT_H

#include "Pgm.h"
#include "ReadCases.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// All four integers 0 and no buffer.
inline void expectEmpty(const Image::Pgm& p)
{
    EXPECT_EQ(p.getWidth(), 0);
    EXPECT_EQ(p.getHeight(), 0);
    EXPECT_EQ(p.getMaxValue(), 0);
    EXPECT_EQ(p.getDataSize(), 0);
    EXPECT_EQ(p.getData(), nullptr);
}

inline void expectEmpty(const Image::Pgm16& p)
{
    EXPECT_EQ(p.getWidth(), 0);
    EXPECT_EQ(p.getHeight(), 0);
    EXPECT_EQ(p.getMaxValue(), 0);
    EXPECT_EQ(p.getSampleCount(), 0);
    EXPECT_EQ(p.getData(), nullptr);
}

// The record as a read of the case leaves it: empty, or loaded with the
// case's header and samples.
inline void expectAsRead(const Image::Pgm& p, const readcases::ReadCase& c)
{
    if (c.state == readcases::After::Empty) {
        expectEmpty(p);
        return;
    }
    EXPECT_EQ(p.getWidth(), c.width);
    EXPECT_EQ(p.getHeight(), c.height);
    EXPECT_EQ(p.getMaxValue(), c.maxValue);
    EXPECT_EQ(p.getDataSize(), static_cast<int>(c.pixels.size()));
    ASSERT_NE(p.getData(), nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.getData()), p.getDataSize()), c.pixels);
}

inline void expectAsRead(const Image::Pgm16& p, const readcases::Wide& want)
{
    if (want.state == readcases::After::Empty) {
        expectEmpty(p);
        return;
    }
    EXPECT_EQ(p.getWidth(), want.width);
    EXPECT_EQ(p.getHeight(), want.height);
    EXPECT_EQ(p.getMaxValue(), want.maxValue);
    EXPECT_EQ(p.getSampleCount(), static_cast<int>(want.samples.size()));
    EXPECT_EQ(p.getDataSize(), 2 * static_cast<int64_t>(want.samples.size()));
    ASSERT_NE(p.getData(), nullptr);
    EXPECT_EQ(std::vector<uint16_t>(p.getData(), p.getData() + p.getSampleCount()), want.samples);
}

#endif
