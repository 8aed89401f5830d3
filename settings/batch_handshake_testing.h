// Test support for the batch handshake: this process playing a running batch and the print
// program the batch started (it holds the batch lock, and carries the token it stored).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "batch_handshake.h"
#include "platform/test_home.h"

namespace quillon {

class batch_in_this_process {
 public:
    batch_in_this_process()
    {
        EXPECT_EQ(lock_.try_take(), batch_lock::result::taken);
        token_ = new_batch_token();
        EXPECT_TRUE(WriteBatchToken(token_));
        environment_.set(BATCH_TOKEN_VARIABLE, token_.c_str());
    }
    const std::string& token() const { return token_; }
    // The batch is gone (as when it is killed): its lock is free, its token still stored.
    void end() { lock_.release(); }

 private:
    batch_lock lock_;
    scoped_environment environment_;
    std::string token_;
};

}  // namespace quillon
