#pragma once
// A bridge of its own for each decoder test, and no decoder, cover decoder or instance left behind.

#include "playerlib/decode/decoder.h"
#include "playerlib/decode/mediainfo.h"
#include "support/media.h"
#include "support/tempbridge.h"

#include <gtest/gtest.h>

#include <string>

namespace zrtest {

class DecoderFixture : public ::testing::Test {
protected:
    void SetUp() override { CD->log->setLevel(3); }
    void TearDown() override
    {
        MVFaceInfo::clearCache();
        ffdecoder_mem::clearGlobalFFDecodersPrivate();
    }

    TempBridge bridge;
};

} // namespace zrtest
