/*
 * Checks the command that changes the party's graphics by building one command line by hand and
 * calling its handler directly, with no run loop around it. The party is seen as six names, the
 * player first and then the five followers. A test writes those names into the live player, runs a
 * line and reads them back, so member n is entry n - 1 and, from member 2 on, follower n - 2. The
 * live player, the system state and the list of reports are shared state, and a test changes them
 * before it calls the handler.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "interpreter_fixture.h"
#include "map/game_character.h"

namespace {

using Names = std::array<std::string, 6>;

class PartyCommand : public InterpreterGame {
protected:
    EventInterpreter in;

    // Runs one party line: flags, member number, string-variable reference; the name.
    void party(std::int32_t flags, std::int32_t number = 0, std::string name = "", std::int32_t stringRef = 0) {
        // The handler reads the line at currentCommandIndex, so the list must be in place and the
        // index set to 0 before the call. The handler is expected to return true even for a
        // rejected member number.
        EventCommand line;
        line.arguments = {270, flags, number, stringRef};
        line.strings = {std::move(name)};
        in.runOwnCommands({line, EventCommand{}});
        in.currentCommandIndex = 0;
        EXPECT_TRUE(in.cmdChangeParty());
    }
    static void setNames(const Names& names) {
        Game_Player& p = livePlayer();
        p.setGraphic(names[0]);
        for (std::size_t i = 0; i < 5; ++i) p.followers[i].setGraphic(names[i + 1]);
    }
    static Names names() {
        Game_Player& p = livePlayer();
        // Entry 0 comes from the player; the other five start empty and are filled by the loop.
        Names out{p.graphicName};
        for (std::size_t i = 0; i < 5; ++i) out[i + 1] = p.followers[i].graphicName;
        return out;
    }
};

constexpr std::int32_t kInsertMember = 1, kSet = 2, kRemoveByGraphic = 3;
// The low four bits hold 4, which selects the whole-party operations, and the operation number
// sits above them: whole(7) is 4 | 0x70 = 0x74.
constexpr std::int32_t whole(std::int32_t operation) { return 4 | (operation << 4); }

}  // namespace

TEST_F(PartyCommand, MembersAreInsertedSetAndRemoved) {
    struct Case {
        const char* name;
        Names before;
        std::int32_t flags, number;
        std::string graphic;
        Names after;
    };
    // Removing member 2 leaves a gap there, and closing gaps is a separate operation that can move
    // a follower's graphic to the player. The name with bytes 1, 2, 1 also has a real backslash
    // before the b, yet one backslash is expected in the result.
    const Case cases[] = {
        {"insert at 1 moves the player's graphic to member 2", {"P", "", "", "", "", ""}, kInsertMember, 1, "N",
         {"N", "P", "", "", "", ""}},
        {"insert at 3 in a full party loses member 6", {"A", "B", "C", "D", "E", "F"}, kInsertMember, 3, "N",
         {"A", "B", "N", "C", "D", "E"}},
        {"insert at 6 sets only member 6", {"A", "B", "C", "D", "E", "F"}, kInsertMember, 6, "N",
         {"A", "B", "C", "D", "E", "N"}},
        {"set", {"A", "B", "", "", "", ""}, kSet, 2, "N", {"A", "N", "", "", "", ""}},
        {"remove", {"A", "B", "C", "", "", ""}, 0, 2, "", {"A", "", "C", "", "", ""}},
        {"remove by graphic, the player included", {"A", "B", "A", "C", "A", ""}, kRemoveByGraphic, 0, "A",
         {"", "B", "", "C", "", ""}},
        {"a run of three backslashes keeps one", {"", "", "", "", "", ""}, kSet, 1, "a\\\\\\b.png",
         {"a\\b.png", "", "", "", "", ""}},
        {"the backslash sequence becomes a backslash", {"", "", "", "", "", ""}, kSet, 1, "a\x01\x02\x01\\b",
         {"a\\b", "", "", "", "", ""}},
        {"close gaps", {"", "A", "B", "", "", ""}, whole(0), 0, "", {"A", "B", "", "", "", ""}},
        {"clear all", {"A", "B", "C", "D", "E", "F"}, whole(1), 0, "", {"", "", "", "", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All six names are written anew for each case, so nothing carries over from the case
        // before.
        setNames(c.before);
        party(c.flags, c.number, c.graphic);
        EXPECT_EQ(names(), c.after);
    }
}

TEST_F(PartyCommand, MemberNumbersOutsideOneToSixAreReported) {
    liveSystemState().partySetting = 0x1234;
    // Emptied so that the preparation meets a follower with no first byte to write the shadow
    // number to.
    livePlayer().followers[2].hitRange.clear();
    setNames({"A", "B", "", "", "", ""});
    variable(1) = 7;
    party(kSet, 0, "N");
    // The number is a variable reference here and is checked after it is read: variable 1 holds 7,
    // so the report names 7 and not the reference.
    party(kSet, var(1), "N");
    EXPECT_EQ(names(), (Names{"A", "B", "", "", "", ""}));
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].line1, "キャラ操作エラー：「0」人目以下の値が指定されました");
    EXPECT_EQ(reports[0].line2, "この指定は「1」人目以上でなければなりません");
    EXPECT_EQ(reports[1].line1, "キャラ操作エラー：「7」人目以上の値が指定されました");
    EXPECT_EQ(reports[1].line2, "この指定は「6」人目以下でなければなりません");
    // The preparation still ran: shadows from the party setting, an empty byte list left empty.
    EXPECT_EQ(livePlayer().followers[0].hitRange[0], 0x34);
    EXPECT_EQ(livePlayer().followers[0].loadedShadowNumber, -1);
    EXPECT_TRUE(livePlayer().followers[2].hitRange.empty());
}

TEST_F(PartyCommand, NamesFromStringVariables) {
    // A normal variable holding the id of a string variable: "<<ERROR>>" makes the command read
    // the number as the id.
    in.writeString(3000002, "Hero.png");
    ASSERT_EQ(in.readString(3000002), "Hero.png");
    variable(5) = 3000002;
    // With 0x100 set the name comes from the string variable in the last argument, and the line's
    // own empty string is not used.
    party(kSet | 0x100, 1, "", 3000002);
    EXPECT_EQ(livePlayer().graphicName, "Hero.png");
    party(kSet | 0x100, 2, "", var(5));
    EXPECT_EQ(livePlayer().followers[0].graphicName, "Hero.png");
}

TEST_F(PartyCommand, WholePartyOperations) {
    setNames({"A", "B", "C", "D", "E", "F"});
    party(whole(7));
    // Clearing between remember and restore proves that the names come back from the remembered
    // list.
    party(whole(1));
    party(whole(8));
    EXPECT_EQ(names(), (Names{"A", "B", "C", "D", "E", "F"})) << "remember, clear all, restore";
    liveSystemState().partyNames.clear();
    party(whole(8));
    EXPECT_EQ(names(), Names{}) << "restore before any remember empties the party";

    party(whole(5));
    EXPECT_EQ(livePlayer().opacity, 0);
    EXPECT_EQ(livePlayer().followers[4].opacity, 0);
    party(whole(6));
    EXPECT_EQ(livePlayer().followers[4].opacity, 255);
    party(whole(10));
    EXPECT_EQ(liveSystemState().followersVisible, 0);
    party(whole(9));
    EXPECT_EQ(liveSystemState().followersVisible, 1);

    Game_Player& p = livePlayer();
    // Position fields are written directly with values that do not match each other, so each must
    // have been copied from the player.
    p.x = 12;
    p.realY = 640;
    party(whole(2));
    EXPECT_EQ(p.followers[3].x, 12);
    EXPECT_EQ(p.followers[3].realY, 640);
}
