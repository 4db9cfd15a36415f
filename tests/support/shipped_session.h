// A session with the shipped data files (Database/), loaded once per test
// program, for the tests whose engine must play as shipped.
#pragma once
#include <string>

#include <gtest/gtest.h>

#include "data_fixture.h"
#include "session.h"

inline const GameSession& ShippedSession() {
  static const std::string data = std::string(OTHELLO_SOURCE_DIR) + "/Database";
  static GameSession* model = [] {
    static LibPathScope patterns(data);
    auto* session = new GameSession();
    SessionOptions options = SessionDefaults();
    options.dataPath = data.c_str();
    const SessionLoad load = SessionStartUp(*session, options);
    EXPECT_EQ(load.brain, KV_OK);
    EXPECT_EQ(load.gameLib, KV_OK);
    return session;
  }();
  return *model;
}
