// Checks on Image::Pgm and Image::Pgm16 records shared by the tests.
#ifndef PGMVIEW_EXPECT_H
#define PGMVIEW_EXPECT_H

#include "Pgm.h"

#include <gtest/gtest.h>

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

#endif
