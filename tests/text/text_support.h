#pragma once
// Shared set-up of the text tests: a fixed 10-pixel font in place of the kit's, a 640 x 480
// game at data version 250, and the text reports collected.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gamedata/database_load.h"
#include "gamedata/game_settings.h"
#include "system/run_state.h"
#include "system/startup_state.h"
#include "system/system_state.h"
#include "text/font_cache.h"
#include "text/icon_list.h"
#include "text/text_report.h"

// Every character advances 10 pixels; handles are 1000 + the list they would sit in.
class TenPixelMetrics : public TextMetrics {
public:
    int fontHandle(int slot, int size, int, int outline, int antialias) override {
        lastSize = size;
        return 1000 + (slot * 10 + outline) * 2 + antialias;
    }
    int advance(std::string_view, int) override { return 10; }
    bool glyphCacheReady(int) override { return true; }
    int lastSize = 0;
};

struct TextReport {
    std::string line1, line2, line3;
};

class TextTest : public testing::Test {
protected:
    void SetUp() override {
        savedStartup = startupState();
        StartupState& s = startupState();
        s.screenWidth = 640;
        s.screenHeight = 480;
        s.screenScale = 1;
        s.tileSize = 32;
        s.frameStep = 1;
        s.gameDataVersion = 250;
        savedSettings = gameSettings();
        if (gameSettings().bytes.size() < 20) gameSettings().bytes.resize(20);
        gameSettings().bytes[11] = 0;   // no default line spacing
        liveSystemState() = Game_SystemState();
        liveSystemState().messageFontSize = 20;
        resetRunState();
        liveRunState().oldTextValue = 2;   // no font-size table
        SystemDatabase = Game_Database();
        fontCache().textScale = 100;
        setTextMetrics(&metrics);
        textReportSink() = [this](const std::string& a, const std::string& b, const std::string& c) {
            reports.push_back({a, b, c});
        };
    }
    void TearDown() override {
        setTextMetrics(nullptr);
        textReportSink() = nullptr;
        startupState() = savedStartup;
        gameSettings() = savedSettings;
        iconList() = IconList{};
        SystemDatabase = Game_Database();
        liveSystemState() = Game_SystemState();
        resetRunState();
    }

    TenPixelMetrics metrics;
    std::vector<TextReport> reports;
    StartupState savedStartup;
    GameSettingsData savedSettings;
};
