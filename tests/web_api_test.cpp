// The web server's JSON API through an in-process client: every route, every
// refusal (each of which must leave the game as it was), requests from other
// sites, whole games checked against a rules model of this file's own, the
// engine's queue while a think waits or runs, the bounds on thinks and games,
// and the game ids.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "notation.h"
#include "session.h"
#include "shipped_session.h"
#include "web_api.h"
#include "web_ids.h"
#include "web_levels.h"

using nlohmann::json;

namespace {

// For an application/json answer the body is the parsed JSON. For another type, such as the HTML
// page, it is a JSON string holding the raw text, so a test reads that with get<std::string>().
struct Reply {
  int status;
  json body;
};

// Each test makes its own Api and with it its own server, so the games, levels, address and limits
// that one test changes do not reach the next. The model is different: it is a pointer to the
// object that ShippedSession() returns by reference, and FreshEngine() reads the same one.
struct Api {
  WebServer server;
  Api() { server.model = &ShippedSession(); }

  // A request as the server's own page sends it.
  Reply Call(const std::string& method, const std::string& path, const std::string& body = {},
             std::map<std::string, std::string> query = {}) {
    // The query travels beside the path, not inside it. The host matches the server's default
    // address, there is no Origin header and the type is JSON, so a request made here passes the
    // sender checks and a refusal comes from the route itself.
    return Send({method, path, std::move(query), body, "127.0.0.1:8080", std::nullopt, "application/json"});
  }
  Reply Send(const WebRequest& request) {
    const WebAnswer answer = WebHandle(server, request);
    if (answer.type != "application/json") return {answer.status, json(answer.body)};
    // With exceptions off, a malformed answer gives a discarded value instead of a throw, so the
    // check below can print the raw body.
    json parsed = json::parse(answer.body, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << answer.body;
    return {answer.status, parsed};
  }
  Reply Post(const std::string& path, const json& body) { return Call("POST", path, body.dump()); }
  Reply State(const std::string& game) { return Call("GET", "/api/state", {}, {{"game", game}}); }
  // Waits until the game's think is done; its state then.
  Reply Settled(const std::string& game) {
    Reply reply = State(game);
    // The status is tested before "busy" is read: an error body has no such field, and converting
    // the resulting null to bool would throw. 60000 rounds of at least 1 ms give the think a
    // minute or more.
    for (int i = 0; i < 60000 && reply.status == 200 && reply.body["busy"]; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      reply = State(game);
    }
    // A missing "busy" counts as true here, so an error reply fails the test instead of passing
    // for a finished think.
    EXPECT_FALSE(reply.body.value("busy", true)) << "the think did not end within a minute";
    return reply;
  }
  // An engine move or hint: queued at once, then done.
  Reply Think(const std::string& path, const std::string& game) {
    const Reply queued = Post(path, {{"game", game}});
    EXPECT_EQ(queued.status, 202) << path << " " << queued.body;
    // A refused request returns its own reply, so the caller sees the real status. A think that
    // was queued returns the later state, which is why callers compare with 200 and not with 202.
    if (queued.status != 202) return queued;
    EXPECT_TRUE(queued.body["busy"]);
    return Settled(game);
  }
  std::string NewGame(const std::string& side, int level = 1) {
    const Reply reply = Post("/api/new", {{"side", side}, {"level", level}});
    EXPECT_EQ(reply.status, 201) << reply.body;
    // The id falls back to an empty string when the game was refused; later requests with it then
    // fail with "no game".
    return reply.body.value("game", "");
  }
};

// The rules, written again from scratch: squares a1..h8, 'X', 'O' or '-'.
struct Rules {
  // 27 + 10 + 27 characters make the 64 squares. White's discs are at 27 (D4) and 36 (E5), Black's
  // at 28 (E4) and 35 (D5).
  std::string squares = std::string(27, '-') + "OX------XO" + std::string(27, '-');
  char toMove = 'X';

  static char Other(char c) { return c == 'X' ? 'O' : 'X'; }
  // An empty result means that the move is illegal, whether the square is taken or nothing would
  // turn. Legal, Over and Play all rest on this. Example: Black on F5 (37) in the start position
  // walks left over White's E5 (36) to Black's D5 (35), so the result is {36}.
  std::vector<int> Flips(char colour, int square) const {
    std::vector<int> flipped;
    if (squares[square] != '-') return flipped;
    for (int dr = -1; dr <= 1; ++dr)
      for (int dc = -1; dc <= 1; ++dc) {
        if (dr == 0 && dc == 0) continue;
        std::vector<int> run;
        int r = square / 8 + dr, c = square % 8 + dc;
        // The bounds are tested before the index, both here and after the loop, because r and c
        // may have stepped off the board. Rows and columns are kept apart so that a run cannot
        // wrap from column H to column A.
        while (r >= 0 && r < 8 && c >= 0 && c < 8 && squares[r * 8 + c] == Other(colour)) {
          run.push_back(r * 8 + c);
          r += dr, c += dc;
        }
        // The run counts only if it stopped on a disc of the mover's own colour. One that ran off
        // the board or into an empty square turns nothing.
        if (!run.empty() && r >= 0 && r < 8 && c >= 0 && c < 8 && squares[r * 8 + c] == colour)
          flipped.insert(flipped.end(), run.begin(), run.end());
      }
    return flipped;
  }
  std::set<std::string> Legal(char colour) const {
    std::set<std::string> legal;
    for (int s = 0; s < 64; ++s)
      if (!Flips(colour, s).empty()) legal.insert(Name(s));
    return legal;
  }
  // Neither colour has a move. A full board is covered as well, since Flips is empty for an
  // occupied square.
  bool Over() const { return Legal('X').empty() && Legal('O').empty(); }
  static std::string Name(int s) { return std::string{static_cast<char>('A' + s % 8), static_cast<char>('1' + s / 8)}; }
  // One entry of a move list in strict alternation; false when it breaks the rules.
  bool Play(const std::string& word) {
    if (word == "pass") {
      // A pass needs two things: the side to move has no move, and the game is not over. So a pass
      // can never follow the last move of a game.
      if (!Legal(toMove).empty() || Over()) return false;
    } else {
      if (word.size() != 2) return false;
      const int s = (word[1] - '1') * 8 + (std::toupper(word[0]) - 'A');
      if (s < 0 || s > 63) return false;
      // The flips are worked out on the board before the move. Placing the disc first would make
      // Flips see an occupied square and return nothing.
      const std::vector<int> flipped = Flips(toMove, s);
      if (flipped.empty()) return false;
      for (int f : flipped) squares[f] = toMove;
      squares[s] = toMove;
    }
    toMove = Other(toMove);
    return true;
  }
};

// Compares lists without regard to order, since the server's list of legal moves need not be in
// the order of the set.
std::set<std::string> AsSet(const json& list) { return {list.begin(), list.end()}; }

// The state against the rules model replaying its own move list.
void ExpectRules(const json& state) {
  // The replay begins at the standard start position, so this check suits only games that began
  // there, not those on a set-up board. The assertion in the loop leaves this function alone; the
  // calling test goes on.
  Rules rules;
  for (const json& move : state["moves"]) ASSERT_TRUE(rules.Play(move.get<std::string>())) << state.dump();
  EXPECT_EQ(state["board"], rules.squares);
  if (rules.Over()) {
    EXPECT_EQ(state["turn"], "over");
    EXPECT_TRUE(state["legal"].empty());
    const auto black = std::count(rules.squares.begin(), rules.squares.end(), 'X');
    const auto white = std::count(rules.squares.begin(), rules.squares.end(), 'O');
    const auto empty = 64 - black - white;
    // The winner is given the empty squares: 40 black, 20 white and 4 empty reads "Black wins
    // 44-20". With equal discs the empties are shared, so a draw is 32-32 however many squares are
    // left.
    const std::string result = black > white
                                   ? "Black wins " + std::to_string(black + empty) + "-" + std::to_string(white)
                               : white > black
                                   ? "White wins " + std::to_string(white + empty) + "-" + std::to_string(black)
                                   : "Draw 32-32";
    EXPECT_EQ(state["result"], result);
  } else {
    // The server puts a forced pass into the move list itself, so after the replay the model's
    // side to move is the side that the state should name.
    EXPECT_EQ(state["turn"], rules.toMove == 'X' ? "black" : "white");
    EXPECT_EQ(AsSet(state["legal"]), rules.Legal(rules.toMove));
    EXPECT_EQ(state["result"], "");
  }
  EXPECT_EQ(state["count"]["black"], std::count(rules.squares.begin(), rules.squares.end(), 'X'));
  EXPECT_EQ(state["count"]["white"], std::count(rules.squares.begin(), rules.squares.end(), 'O'));
}

// Plays a whole game: the person's moves drawn from `rng`, the engine's asked for.
json PlayGame(Api& api, const std::string& game, std::mt19937& rng, int* passes) {
  // This function returns a value, so the fatal ASSERT macros cannot be used in it. Each failed
  // expectation that would make the loop pointless is followed by a break instead.
  json state = api.State(game).body;
  // A game has at most 60 disc moves, so 200 turns are reached only when the requests stop making
  // progress.
  for (int turns = 0; state["turn"] != "over"; ++turns) {
    EXPECT_LT(turns, 200);
    if (turns >= 200) break;
    Reply reply;
    if (state["engineToMove"]) {
      reply = api.Think("/api/engine", game);
    } else {
      // The list must not be empty, or the modulo below would divide by zero. The loop condition
      // excludes a finished game, and forced passes have already been played by the server.
      const std::vector<std::string> legal(state["legal"].begin(), state["legal"].end());
      reply = api.Post("/api/move", {{"game", game}, {"move", legal[rng() % legal.size()]}});
    }
    EXPECT_EQ(reply.status, 200) << reply.body;
    if (reply.status != 200) break;
    state = reply.body;
    ExpectRules(state);
    // The counter belongs to the caller and adds up over several games.
    if (state["passed"].is_string()) ++*passes;
  }
  return state;
}

TEST(WebApi, WholeGamesFollowTheRules) {
  Api api;
  std::mt19937 rng(7);
  int passes = 0;
  for (const std::string side : {"black", "white", "both", "none"}) {
    // With "both" no engine moves are asked for, so its 12 games are random play on either side.
    // The other three sides play 2 games each, 18 in all, alternating between levels 1 and 2.
    for (int round = 0; round < (side == "both" ? 12 : 2); ++round) {
      const std::string game = api.NewGame(side, 1 + round % 2);
      const json state = PlayGame(api, game, rng, &passes);
      EXPECT_EQ(state["turn"], "over") << side;
      const Reply record = api.Call("GET", "/api/record", {}, {{"game", game}});
      ASSERT_EQ(record.status, 200);
      // The record gives the moves as one string, separated by single spaces, with a pass written
      // as the word itself.
      std::string moves;
      for (const json& move : state["moves"]) {
        if (!moves.empty()) moves += ' ';
        moves += move.get<std::string>();
      }
      EXPECT_EQ(record.body["moves"], moves);
      EXPECT_EQ(record.body["result"], state["result"]);
    }
  }
  // Without at least one pass in the 18 games the handling of passes would go untested, so a run
  // without any is a failure even if all else agrees.
  EXPECT_GT(passes, 0) << "no game had a pass: choose another seed";
}

// A level of time per move thinks through the timed think: whole games of it
// follow the rules, and the level says its time.
TEST(WebApi, TimedLevelsPlayWholeGames) {
  Api api;
  const Reply levels = api.Call("GET", "/api/levels");
  ASSERT_EQ(levels.status, 200);
  // Compared before the test shortens a level's time, while the server's levels still equal the
  // table.
  for (size_t i = 0; i < kWebLevels.size(); ++i) EXPECT_EQ(levels.body["levels"][i]["moveMs"], kWebLevels[i].moveMs);
  // An index from 0, while the API counts levels from 1: index 6 is level 7, hence the + 1 in
  // NewGame. The assertion below makes sure that this level really is one of time per move, or the
  // games would not reach the timed think.
  const size_t timed = 6;
  ASSERT_GT(kWebLevels[timed].moveMs, 0);
  api.server.levels[timed].moveMs = 20;  // quick games
  std::mt19937 rng(8);
  int passes = 0;
  for (const std::string side : {"black", "none"}) {
    const std::string game = api.NewGame(side, static_cast<int>(timed) + 1);
    const json state = PlayGame(api, game, rng, &passes);
    EXPECT_EQ(state["turn"], "over") << side;
  }
}

// The record's GGF, set up again in another game, gives the same game.
TEST(WebApi, TheGgfRecordSetsUpTheSameGame) {
  Api api;
  std::mt19937 rng(11);
  int passes = 0;
  const std::string played = api.NewGame("none");
  std::vector<std::string> games = {played};
  PlayGame(api, played, rng, &passes);
  // And a set-up position whose side to move must pass at once.
  const std::string set = api.NewGame("both");
  // Black has A1 and the four centre squares, White only B1. White cannot enclose anything and
  // must pass; Black can play C1 and turn B1. The centre has to be filled because a set-up with an
  // empty centre square is refused.
  std::string board(64, '-');
  board[0] = 'X', board[1] = 'O';
  for (const int centre : {27, 28, 35, 36}) board[centre] = 'X';
  const Reply position = api.Post("/api/setup", {{"game", set}, {"board", board}, {"turn", "white"}});
  ASSERT_EQ(position.status, 200) << position.body;
  EXPECT_EQ(position.body["moves"], json::array({"pass"}));
  games.push_back(set);
  for (const std::string& game : games) {
    const Reply record = api.Call("GET", "/api/record", {}, {{"game", game}});
    ASSERT_EQ(record.status, 200);
    const std::string ggf = record.body["ggf"];
    // Searching backwards from position 0 tests for a prefix: the result is 0 only if the record
    // starts with this text.
    EXPECT_EQ(ggf.rfind("(;GM[Othello]", 0), 0u) << ggf;
    const std::string copy = api.NewGame("both");
    const Reply again = api.Post("/api/setup", {{"game", copy}, {"ggf", ggf}});
    ASSERT_EQ(again.status, 200) << again.body << ggf;
    const json original = api.State(game).body;
    // Fields are compared one by one because the two states differ by design in others, such as
    // the game id and, for the played game, the side.
    for (const char* field : {"board", "moves", "turn", "result", "legal"})
      EXPECT_EQ(again.body[field], original[field]) << field << " " << ggf;
  }
  // A record that ends where White must pass: the pass is played at once.
  std::string line = "(;GM[Othello]PB[a]PW[b]TY[8]BO[8 " + std::string(27, '-') + "O*------*O" + std::string(27, '-') +
                     " *]";
  // Black has the even places and White the odd ones. The 17th move, D8, is Black's and leaves
  // White without a move; the record stops there, so the pass that must follow can only come from
  // the server.
  const char* moves[] = {"E6", "F6", "G6", "D6", "C4", "C5", "D7", "G7", "B4",
                         "G5", "H8", "E7", "F8", "G8", "H6", "E8", "D8"};
  for (size_t i = 0; i < std::size(moves); ++i) line += std::string(i % 2 ? "W[" : "B[") + moves[i] + "]";
  line += ";)";
  const Reply stuck = api.Post("/api/setup", {{"game", set}, {"ggf", line}});
  ASSERT_EQ(stuck.status, 200) << stuck.body;
  EXPECT_EQ(stuck.body["moves"].back(), "pass");
  EXPECT_EQ(stuck.body["turn"], "black");
  ExpectRules(stuck.body);

  // The state before a record that cannot be read. The refusal must leave the game of the previous
  // set-up in place, not an empty or half-read one.
  const json before = api.State(set).body;
  const Reply bad = api.Post("/api/setup", {{"game", set}, {"ggf", "(;GM[Othello]BO[8 nonsense];)"}});
  EXPECT_EQ(bad.status, 422);
  EXPECT_NE(bad.body.value("error", "").find("not a GGF game"), std::string::npos) << bad.body;
  EXPECT_EQ(api.State(set).body, before);
}

TEST(WebApi, EveryRouteAnswers) {
  Api api;
  const Reply page = api.Call("GET", "/");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.get<std::string>().find("id=\"board\""), std::string::npos);
  const Reply levels = api.Call("GET", "/api/levels");
  ASSERT_EQ(levels.status, 200);
  EXPECT_EQ(levels.body["levels"].size(), kWebLevels.size());
  EXPECT_EQ(levels.body["default"], kWebDefaultLevel);
  // The page lists the same levels, the default chosen.
  const std::string html = page.body;
  // The whole option element is searched for, so its number, name and order of attributes must
  // match exactly. "selected" is expected on the default alone; the other options are looked up
  // without it.
  for (size_t i = 0; i < kWebLevels.size(); ++i) {
    const std::string number = std::to_string(i + 1);
    const std::string option = "<option value=\"" + number + "\"" + (i + 1 == kWebDefaultLevel ? " selected" : "") +
                               ">" + number + " " + std::string(kWebLevels[i].name) + "</option>";
    EXPECT_NE(html.find(option), std::string::npos) << option;
  }

  const Reply created = api.Post("/api/new", json::object());
  ASSERT_EQ(created.status, 201);
  EXPECT_EQ(created.body["side"], "black");
  EXPECT_EQ(created.body["level"], kWebDefaultLevel);
  EXPECT_EQ(created.body["board"], Rules().squares);
  const std::string game = created.body["game"];
  // Creating a game answers with the same state that a later query gives, and asking for the state
  // does not change it.
  EXPECT_EQ(api.State(game).body, created.body);

  // Moves are accepted in lower case and reported in upper case. F5 encloses one disc, E5, and
  // then it is the engine's turn, as the person has Black.
  Reply moved = api.Post("/api/move", {{"game", game}, {"move", "f5"}});
  ASSERT_EQ(moved.status, 200) << moved.body;
  EXPECT_EQ(moved.body["moves"], json::array({"F5"}));
  EXPECT_EQ(moved.body["lastMove"], "F5");
  EXPECT_EQ(moved.body["flipped"], json::array({"E5"}));
  EXPECT_TRUE(moved.body["engineToMove"]);
  const Reply replied = api.Think("/api/engine", game);
  ASSERT_EQ(replied.status, 200) << replied.body;
  EXPECT_EQ(replied.body["moves"].size(), 2u);
  EXPECT_FALSE(replied.body["evaluation"].get<std::string>().empty());
  ExpectRules(replied.body);

  const Reply hinted = api.Think("/api/hint", game);
  ASSERT_EQ(hinted.status, 200);
  // The hint must be one of the legal moves, and it is advice only: the move list stays what it
  // was after the engine's reply.
  EXPECT_TRUE(AsSet(hinted.body["legal"]).contains(hinted.body["hint"].get<std::string>()));
  EXPECT_EQ(hinted.body["moves"], replied.body["moves"]);

  // One undo takes back two moves, the engine's reply and the person's F5. That empties the list,
  // drops the hint, which belonged to a later position, and leaves nothing more to undo.
  const Reply undone = api.Post("/api/undo", {{"game", game}});
  ASSERT_EQ(undone.status, 200);
  EXPECT_EQ(undone.body["moves"], json::array());
  EXPECT_TRUE(undone.body["hint"].is_null());
  EXPECT_FALSE(undone.body["canUndo"]);

  // Each set-up replaces the game so far, so the list holds only the moves given here. They can
  // come as one string, as in this request, or as an array, as in the next.
  const Reply line = api.Post("/api/setup", {{"game", game}, {"moves", "f5 d6 c3"}});
  ASSERT_EQ(line.status, 200) << line.body;
  EXPECT_EQ(line.body["moves"], json::array({"F5", "D6", "C3"}));
  ExpectRules(line.body);
  // The inner braces become a JSON array and not an object, because their elements are plain
  // strings. The outer ones become an object, because each element is a pair that starts with a
  // string.
  const Reply list = api.Post("/api/setup", {{"game", game}, {"moves", {"F5", "f6"}}});
  ASSERT_EQ(list.status, 200) << list.body;
  EXPECT_EQ(list.body["moves"], json::array({"F5", "F6"}));

  // A set-up position where Black's one move ends the game.
  std::string board(64, '-');
  // The first row reads X O - O X, and the centre is Black's. C1 encloses B1 against A1 and D1
  // against E1, which takes White's last two discs.
  board[0] = 'X', board[1] = 'O', board[3] = 'O', board[4] = 'X';
  for (const int centre : {27, 28, 35, 36}) board[centre] = 'X';
  const Reply position = api.Post("/api/setup", {{"game", game}, {"board", board}, {"turn", "black"}});
  ASSERT_EQ(position.status, 200) << position.body;
  EXPECT_EQ(position.body["board"], board);
  EXPECT_EQ(position.body["turn"], "black");
  EXPECT_EQ(AsSet(position.body["legal"]), (std::set<std::string>{"C1"}));
  const Reply after = api.Post("/api/move", {{"game", game}, {"move", "C1"}});
  ASSERT_EQ(after.status, 200) << after.body;
  std::string full = board;
  // C1 itself and the two turned discs. Black then has 9 discs and White none, and the 55 empty
  // squares go to the winner: 9 + 55 gives the 64-0 below.
  full[1] = full[2] = full[3] = 'X';
  EXPECT_EQ(after.body["board"], full);
  EXPECT_EQ(after.body["turn"], "over");
  EXPECT_EQ(after.body["result"], "Black wins 64-0");
  const Reply record = api.Call("GET", "/api/record", {}, {{"game", game}});
  ASSERT_EQ(record.status, 200);
  // The record keeps the set-up board as its start, and its moves count from there.
  EXPECT_EQ(record.body["start"], board);
  EXPECT_EQ(record.body["moves"], "C1");
}

// The solver answers up to 39 empty squares: a solved draw of 37 empties reads
// as exact, not as an even search, when the level solves from that ply. The
// position ends after a few moves whatever White plays, so it solves at once.
TEST(WebApi, ASolvedThinkOfMoreThan32EmptiesReadsAsExact) {
  Api api;
  WebLevel& level = api.server.levels[0];
  // This changes the server's own copy of level 1. The position has 64 - 37 = 27 discs, four of
  // which belong to the start, so its ply is 23. That is past 20, and the think goes to the
  // solver.
  level.endgamePly = 20;
  const std::string game = api.NewGame("black", 1);
  const std::string board = "XXOOOOOOX------XX------XX--OO--XX--XO--XX-O----XX------OX------O";
  // Guards the board literal: with 32 empties or fewer the test would no longer cover the range it
  // is about.
  ASSERT_EQ(std::count(board.begin(), board.end(), '-'), 37);
  const Reply position = api.Post("/api/setup", {{"game", game}, {"board", board}, {"turn", "white"}});
  ASSERT_EQ(position.status, 200) << position.body;
  const Reply thought = api.Think("/api/engine", game);
  ASSERT_EQ(thought.status, 200) << thought.body;
  EXPECT_EQ(thought.body["solved"], true);
  EXPECT_EQ(thought.body["evaluation"], "Exact: Draw 32-32");
}

TEST(WebApi, RefusalsChangeNothing) {
  Api api;
  const std::string game = api.NewGame("black");
  // After D3 it is the engine's turn, so in the table a move or a hint for this game is refused
  // with "not your turn". With one move played, the only valid values of "ply" are 0 and 1.
  ASSERT_EQ(api.Post("/api/move", {{"game", game}, {"move", "d3"}}).status, 200);
  const std::string over = api.NewGame("both");
  // A full board has no move for either side, so this game is over as soon as it is set up,
  // whoever is said to be on turn.
  ASSERT_EQ(api.Post("/api/setup", {{"game", over}, {"board", std::string(64, 'X')}, {"turn", "white"}}).status, 200);
  ASSERT_EQ(api.State(over).body["turn"], "over");
  const json before = api.State(game).body;
  const json overBefore = api.State(over).body;
  // A piece of JSON text to build the bodies from. They are written by hand because several must
  // be malformed or hold values that a JSON object could not carry.
  const std::string id = "\"game\":\"" + game + "\"";

  // The last three fields have defaults, so a row names a host, an origin or a content type only
  // when that is the reason for the refusal.
  struct Case {
    const char* method;
    std::string path;
    std::string body;
    int status;
    const char* reason;  // a part of the one-line reason
    // Whom it comes from: by default the server's own page.
    std::string host = "127.0.0.1:8080";
    std::optional<std::string> origin = std::nullopt;
    std::string type = "application/json";
  };
  // The statuses follow one scheme: 400 for a body that is badly formed or has wrong fields, 422
  // for a well-formed request that the rules of the game forbid, 409 for one that does not fit the
  // game's present state, 403 for a foreign sender, 415 for another content type, 413 for a body
  // over the limit, and 404 or 405 for an unknown game or route or the wrong method.
  const std::vector<Case> cases = {
      {"POST", "/api/move", "{", 400, "not JSON"},
      {"POST", "/api/move", "[1,2]", 400, "not a JSON object"},
      {"POST", "/api/move", "{" + id + ",\"move\":\"d3\",\"extra\":1}", 400, "unknown field: extra"},
      {"POST", "/api/move", "{\"game\":7,\"move\":\"d3\"}", 400, "game must be a string"},
      {"POST", "/api/move", "{\"move\":\"d3\"}", 400, "no game"},
      {"POST", "/api/move", "{\"game\":\"0123456789abcdef\",\"move\":\"d3\"}", 404, "no such game"},
      {"POST", "/api/move", "{" + id + "}", 400, "no move"},
      {"POST", "/api/move", "{" + id + ",\"move\":5}", 400, "move must be a string"},
      {"POST", "/api/move", "{" + id + ",\"move\":\"z9\"}", 400, "a1 to h8"},
      {"POST", "/api/move", "{" + id + ",\"move\":\"a1\"}", 409, "not your turn"},
      {"POST", "/api/engine", "{" + id + ",\"move\":\"a1\"}", 400, "unknown field"},
      {"POST", "/api/hint", "{" + id + "}", 409, "not your turn"},
      {"POST", "/api/undo", "{\"game\":\"\"}", 400, "no game"},
      {"POST", "/api/new", "{\"side\":\"red\"}", 400, "side must be"},
      {"POST", "/api/new", "{\"side\":\"black\",\"level\":0}", 400, "level must be 1 to"},
      {"POST", "/api/new", "{\"level\":2.5}", 400, "whole number"},
      {"POST", "/api/new", "{\"level\":99999999999999999999}", 400, "level must"},
      {"POST", "/api/setup", "{" + id + "}", 400, "either board and turn, or moves, or ggf"},
      {"POST", "/api/setup", "{" + id + ",\"moves\":\"f5 f5\"}", 422, "illegal move: F5"},
      {"POST", "/api/setup", "{" + id + ",\"moves\":\"f5 pass\"}", 422, "illegal pass"},
      {"POST", "/api/setup", "{" + id + ",\"moves\":\"f5 zz\"}", 400, "not a move"},
      {"POST", "/api/setup", "{" + id + ",\"moves\":[\"f5\",3]}", 400, "strings"},
      {"POST", "/api/setup", "{" + id + ",\"moves\":{}}", 400, "a list or a string"},
      {"POST", "/api/setup", "{" + id + ",\"board\":\"XO\",\"turn\":\"black\"}", 400, "64 squares"},
      {"POST", "/api/setup", "{" + id + ",\"board\":\"" + std::string(64, 'Q') + "\",\"turn\":\"black\"}", 400,
       "X, O or -"},
      {"POST", "/api/setup", "{" + id + ",\"board\":\"" + std::string(64, '-') + "\",\"turn\":\"red\"}", 400,
       "turn must be"},
      {"POST", "/api/setup", "{" + id + ",\"turn\":\"white\",\"moves\":\"\"}", 400, "turn goes with board"},
      {"POST", "/api/setup", "{" + id + ",\"board\":\"" + std::string(64, '-') + "\",\"turn\":\"black\"}", 422,
       "centre square is empty"},
      {"POST", "/api/move", "{\"game\":\"" + over + "\",\"move\":\"b1\"}", 409, "the game is over"},
      {"POST", "/api/engine", "{\"game\":\"" + over + "\"}", 409, "the game is over"},
      {"POST", "/api/hint", "{\"game\":\"" + over + "\"}", 409, "the game is over"},
      {"POST", "/api/move", std::string(WEB_BODY_MAX + 1, ' '), 413, "too large"},
      {"GET", "/api/state", "", 400, "no game"},
      {"GET", "/api/record", "", 400, "no game"},
      {"GET", "/api/nothing", "", 404, "no such route"},
      {"GET", "/index.html", "", 404, "no such route"},
      {"GET", "/api/move", "", 405, "method not allowed"},
      {"DELETE", "/api/state", "", 405, "method not allowed"},
      // Requests from other sites and names: a page elsewhere, a name rebound to this machine.
      {"POST", "/api/engine", "{" + id + "}", 403, "foreign Host: evil.example", "evil.example"},
      {"POST", "/api/engine", "{" + id + "}", 403, "foreign Host", "evil.example:8080"},
      {"POST", "/api/engine", "{" + id + "}", 403, "foreign Host", "127.0.0.1:8081"},
      {"POST", "/api/engine", "{" + id + "}", 403, "foreign Host", "127.0.0.1:"},
      {"POST", "/api/engine", "{" + id + "}", 403, "foreign Host", "127.0.0.1:8080x"},
      {"POST", "/api/engine", "{" + id + "}", 403, "foreign Host", "[::1"},
      {"POST", "/api/engine", "{" + id + "}", 403, "no Host", ""},
      {"GET", "/", "", 403, "foreign Host", "rebound.example:8080"},
      {"GET", "/api/state?game=" + game, "", 403, "foreign Host", "rebound.example:8080"},
      {"POST", "/api/engine", "{" + id + "}", 403, "foreign Origin: http://evil.example", "127.0.0.1:8080",
       "http://evil.example"},
      {"POST", "/api/engine", "{" + id + "}", 403, "foreign Origin", "127.0.0.1:8080", "null"},
      {"POST", "/api/engine", "{" + id + "}", 403, "foreign Origin", "127.0.0.1:8080", "https://127.0.0.1:8080"},
      {"POST", "/api/engine", "{" + id + "}", 403, "foreign Origin", "127.0.0.1:8080",
       "http://127.0.0.1:8080.evil.example"},
      {"POST", "/api/engine", "{" + id + "}", 403, "foreign Origin", "127.0.0.1:8080", "http://127.0.0.1:8080/x"},
      {"POST", "/api/engine", "{" + id + "}", 403, "foreign Origin", "127.0.0.1:8080", ""},
      {"POST", "/api/engine", "{" + id + "}", 415, "application/json", "127.0.0.1:8080", std::nullopt, "text/plain"},
      {"POST", "/api/engine", "{" + id + "}", 415, "application/json", "127.0.0.1:8080", std::nullopt, ""},
      {"POST", "/api/engine", "{" + id + "}", 415, "application/json", "127.0.0.1:8080", std::nullopt,
       "application/x-www-form-urlencoded"},
      {"POST", "/api/engine", "{" + id + "}", 415, "application/json", "127.0.0.1:8080", std::nullopt,
       "application/jsonp"},
      {"POST", "/api/new", "{}", 415, "application/json", "127.0.0.1:8080", std::nullopt, "text/plain"},
      {"POST", "/api/values", "{" + id + ",\"ply\":2}", 400, "ply must be 0 to 1"},
      {"POST", "/api/values", "{" + id + ",\"ply\":-1}", 400, "ply must be"},
      {"POST", "/api/values", "{" + id + ",\"ply\":\"1\"}", 400, "ply must be"},
      {"POST", "/api/values", "{" + id + ",\"depth\":3}", 400, "unknown field: depth"},
      {"POST", "/api/analyse", "{" + id + ",\"stop\":1}", 400, "stop must be true or false"},
      {"POST", "/api/players", "{" + id + ",\"side\":\"red\"}", 400, "side must be"},
      {"POST", "/api/players", "{" + id + ",\"level\":" + std::to_string(kWebLevels.size() + 1) + "}", 400,
       "level must be 1 to"},
      {"POST", "/api/players", "{\"level\":2}", 400, "no game"},
      {"POST", "/api/values", "{}", 415, "application/json", "127.0.0.1:8080", std::nullopt, "text/plain"},
  };
  // A game id that is not UTF-8 is quoted in a reason that still is JSON.
  const Reply bytes = api.Call("GET", "/api/state", {}, {{"game", "\x9b\xff"}});
  EXPECT_EQ(bytes.status, 404);
  const size_t games = api.server.games.size();
  for (const Case& c : cases) {
    const size_t query = c.path.find('?');
    std::map<std::string, std::string> params;
    // Skips the 6 characters of "?game=", so a path in the table may carry this one parameter and
    // no other. Without a question mark the position is npos and substr below keeps the whole
    // path.
    if (query != std::string::npos) params["game"] = c.path.substr(query + 6);
    const Reply reply = api.Send({c.method, c.path.substr(0, query), params, c.body, c.host, c.origin, c.type});
    EXPECT_EQ(reply.status, c.status) << c.path << " " << c.body.substr(0, 80) << ": " << reply.body;
    const std::string reason = reply.body.value("error", "");
    // If the answer had no "error" field the reason would be empty and the search would fail, so
    // every refusal must come with an explanation.
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    EXPECT_EQ(reason.find('\n'), std::string::npos);
  }
  EXPECT_EQ(api.server.games.size(), games) << "a refused request made a game";
  // White's reply, then a move for Black that is not legal, then a pass.
  ASSERT_EQ(api.Think("/api/engine", game).status, 200);
  // It is Black's turn again and Black has legal moves, so both an illegal square and a pass must
  // get 422, and the state must equal this copy afterwards.
  const json moved = api.State(game).body;
  const Reply illegal = api.Post("/api/move", {{"game", game}, {"move", "a1"}});
  EXPECT_EQ(illegal.status, 422) << illegal.body;
  const Reply pass = api.Post("/api/move", {{"game", game}, {"move", "pass"}});
  EXPECT_EQ(pass.status, 422) << pass.body;
  EXPECT_EQ(api.State(game).body, moved);
  // Nothing changed in either game by the refusals: the undo takes back the
  // person's D3 and the reply, back to the start.
  EXPECT_EQ(before["moves"], json::array({"D3"}));
  // Also shows that the refusals left no extra move behind: if one had, a single undo would not
  // reach the start position.
  ASSERT_EQ(api.Post("/api/undo", {{"game", game}}).status, 200);
  EXPECT_EQ(api.State(game).body["board"], Rules().squares);
  EXPECT_EQ(api.State(game).body["moves"], json::array());
  EXPECT_EQ(api.State(over).body, overBefore);
  EXPECT_EQ(api.Post("/api/undo", {{"game", game}}).status, 409) << "the person has no move left to take back";
}

TEST(WebApi, UndoTakesBackThePersonsMoveWithTheEnginesReply) {
  Api api;
  const std::string game = api.NewGame("white");
  EXPECT_EQ(api.Post("/api/undo", {{"game", game}}).status, 409);
  ASSERT_EQ(api.Think("/api/engine", game).status, 200);
  EXPECT_EQ(api.Post("/api/undo", {{"game", game}}).status, 409) << "the engine's opening is not the person's";
  // The position after the engine's opening move as Black. Two more moves follow, the person's and
  // the engine's, and one undo must lead back to exactly this state of the game, with the person
  // to move.
  const json opened = api.State(game).body;
  const std::string reply = opened["legal"][0];
  ASSERT_EQ(api.Post("/api/move", {{"game", game}, {"move", reply}}).status, 200);
  ASSERT_EQ(api.Think("/api/engine", game).status, 200);
  const Reply undone = api.Post("/api/undo", {{"game", game}});
  ASSERT_EQ(undone.status, 200);
  EXPECT_EQ(undone.body["moves"], opened["moves"]);
  EXPECT_EQ(undone.body["board"], opened["board"]);
  EXPECT_FALSE(undone.body["engineToMove"]);

  // Engine against engine: one move at a time.
  const std::string engines = api.NewGame("none");
  // With no person in the game an undo takes back a single move, so 3 moves become 2.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(api.Think("/api/engine", engines).status, 200);
  const Reply back = api.Post("/api/undo", {{"game", engines}});
  ASSERT_EQ(back.status, 200);
  EXPECT_EQ(back.body["moves"].size(), 2u);
}

// Holds the engine's one thread until released (at the latest when it goes out of scope).
struct EngineHold {
  // One lock guards three flags that mark the stages of the job: held once it runs on the worker,
  // released once it may finish, left once it is past its wait.
  std::mutex lock;
  std::condition_variable changed;
  bool held = false, released = false, left = false;
  explicit EngineHold(WebWorker& worker) {
    // The job uses this object through its captured pointer, so the object must outlive it.
    // Waiting on the condition gives up the lock, which lets the constructor see "held" and lets
    // Release() set its flag.
    EXPECT_TRUE(worker.Post([this] {
      std::unique_lock hold(lock);
      held = true;
      changed.notify_all();
      changed.wait(hold, [this] { return released; });
      // Notified with the lock still held: the destructor's wait cannot return before this job
      // lets go of the lock, so the condition is not destroyed during the call.
      left = true;
      changed.notify_all();
    }));
    // Returns only when the job is running. From then on the worker is occupied, and each job
    // posted later stays in the queue until the release.
    std::unique_lock hold(lock);
    changed.wait(hold, [this] { return held; });
  }
  void Release() {
    {
      // The inner block gives up the lock before the notification, so the woken job can take it at
      // once. A second call only sets the flag again, which lets the destructor follow an explicit
      // release.
      std::lock_guard hold(lock);
      released = true;
    }
    changed.notify_all();
  }
  // The held job must have left its wait before the lock and the condition go.
  ~EngineHold() {
    Release();
    std::unique_lock hold(lock);
    changed.wait(hold, [this] { return left; });
  }
};

TEST(WebApi, AnEngineRequestIsAnsweredAtOnceAndTheGameRefusesChangesMeanwhile) {
  Api api;
  const std::string game = api.NewGame("white");
  const std::string other = api.NewGame("black");
  EngineHold hold(api.server.worker);
  // The think waits in the engine's queue; its request is answered meanwhile.
  const Reply queued = api.Post("/api/engine", {{"game", game}});
  ASSERT_EQ(queued.status, 202) << queued.body;
  EXPECT_TRUE(queued.body["busy"]);
  // A game with White for the person starts with the engine's move. While that think waits,
  // nothing can be undone and the move list is still empty.
  EXPECT_FALSE(queued.body["canUndo"]);
  EXPECT_EQ(queued.body["moves"], json::array());
  EXPECT_EQ(api.State(game).body, queued.body);
  for (const char* path : {"/api/engine", "/api/undo", "/api/hint"}) {
    const Reply reply = api.Post(path, {{"game", game}});
    EXPECT_EQ(reply.status, 409) << path;
    EXPECT_EQ(reply.body["error"], "the engine is thinking");
  }
  EXPECT_EQ(api.Post("/api/setup", {{"game", game}, {"moves", "f5"}}).status, 409);
  // A busy game is never the one dropped to make room.
  api.server.maxGames = 2;
  // Two games exist and the limit is now 2, so a third needs a place. The game that is waiting for
  // its think must stay, and the idle one goes, as the last check of the test confirms.
  EXPECT_EQ(api.Post("/api/new", json::object()).status, 201);
  EXPECT_EQ(api.State(game).status, 200);
  // The other games and the page answer meanwhile.
  EXPECT_EQ(api.Call("GET", "/").status, 200);
  // Needed before waiting for the think: the hold lives until the end of the test, and without the
  // release the worker would never reach the queued job.
  hold.Release();
  const Reply done = api.Settled(game);
  ASSERT_EQ(done.status, 200) << done.body;
  EXPECT_EQ(done.body["moves"].size(), 1u);
  EXPECT_FALSE(done.body["evaluation"].get<std::string>().empty());
  EXPECT_EQ(done.body["engineError"], "");
  ExpectRules(done.body);
  EXPECT_EQ(api.State(other).status, 404) << "the idle game made room";
}

TEST(WebApi, ThinksQueueUpToTheirBoundAndOneMoreIsRefusedWithNoChange) {
  Api api;
  std::vector<std::string> games;
  for (size_t i = 0; i < WEB_THINKS_MAX; ++i) games.push_back(api.NewGame("white"));
  std::vector<json> before;
  {
    // The held job is the first of the bound's thinks.
    EngineHold hold(api.server.worker);
    // One think fewer than the bound, because the held job takes the first place. The last game is
    // left over for the request that must be refused.
    for (size_t i = 0; i + 1 < WEB_THINKS_MAX; ++i)
      ASSERT_EQ(api.Post("/api/engine", {{"game", games[i]}}).status, 202) << i;
    const json last = api.State(games.back()).body;
    // The second attempt must again get 503. If the first had marked the game as busy, this one
    // would get 409 instead.
    for (int attempt = 0; attempt < 2; ++attempt) {
      const Reply refused = api.Post("/api/engine", {{"game", games.back()}});
      EXPECT_EQ(refused.status, 503) << refused.body;
      EXPECT_NE(refused.body.value("error", "").find("thinks queued"), std::string::npos) << refused.body;
    }
    EXPECT_EQ(api.State(games.back()).body, last) << "a refused think left the game busy or changed";
  }
  // The hold ended with the block above, so the worker now runs through the queue, and each
  // accepted think plays its one move.
  for (size_t i = 0; i + 1 < WEB_THINKS_MAX; ++i) {
    const Reply done = api.Settled(games[i]);
    EXPECT_EQ(done.body["moves"].size(), 1u) << i;
  }
  EXPECT_EQ(api.Think("/api/engine", games.back()).body["moves"].size(), 1u);
}

TEST(WebApi, RequestsFromTheServersOwnNamesAreAnswered) {
  Api api;
  const std::string game = api.NewGame("both");
  struct Sender {
    std::string host;
    std::optional<std::string> origin;
    std::string type;
    int port = 8080;
    bool any = false;  // the server listens on every address
  };
  const std::vector<Sender> accepted = {
      {"127.0.0.1:8080", std::nullopt, "application/json"},
      {"localhost:8080", "http://localhost:8080", "application/json; charset=utf-8"},
      {"LocalHost:8080", "http://127.0.0.1:8080", "Application/JSON"},
      {"[::1]:8080", "http://[::1]:8080", "application/json ; charset=UTF-8"},
      {"localhost", "http://localhost", "application/json", 80},
      {"192.168.1.5:8080", "http://192.168.1.5:8080", "application/json", 8080, true},
      {"[fe80::1]:8080", std::nullopt, "application/json", 8080, true},
  };
  for (const Sender& sender : accepted) {
    // The address is set for each sender, since the host must agree with the server's port. Port
    // 80 may be left out of the host, as in the row with plain "localhost".
    api.server.address = {"127.0.0.1", sender.port, sender.any};
    const Reply state = api.Send({"GET", "/api/state", {{"game", game}}, "", sender.host, sender.origin, ""});
    EXPECT_EQ(state.status, 200) << sender.host << " " << state.body;
    // 409 is the answer wanted here: it comes from the game having nothing to undo, so the request
    // has already passed the checks of host, origin and content type and has found its game. The
    // GET above sends no content type and is accepted without one.
    const Reply moved =
        api.Send({"POST", "/api/undo", {}, "{\"game\":\"" + game + "\"}", sender.host, sender.origin, sender.type});
    EXPECT_EQ(moved.status, 409) << sender.host << " " << moved.body;  // nothing to undo: routed and checked
  }
  // On every address, a name is still not a numeric address.
  api.server.address = {"0.0.0.0", 8080, true};
  // Listening on every address widens the accepted hosts to numeric addresses, not to names, so a
  // foreign name that leads to this machine is still refused.
  EXPECT_EQ(api.Send({"GET", "/", {}, "", "rebound.example:8080", std::nullopt, ""}).status, 403);
  // A name given on the command line is the server's own.
  api.server.address = {"othello.lan", 8080, false};
  EXPECT_EQ(api.Send({"GET", "/", {}, "", "Othello.LAN:8080", std::nullopt, ""}).status, 200);
}

TEST(WebApi, GameIdsAre128BitsFromTheSystem) {
  // Over 256 ids every one of the 128 bits is both set and clear somewhere: a
  // generator seeded with fewer bits, or an id of fewer random bits, shows a
  // bit that never changes; and no id repeats.
  std::set<std::string> ids;
  std::array<int, 128> set{};
  for (int i = 0; i < 256; ++i) {
    const std::string id = WebRandomId();
    ASSERT_EQ(id.size(), 32u);
    ASSERT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    ids.insert(id);
    // Bit 0 is the top bit of the first hex digit. Bit 5, for example, is in digit 5 / 4 = 1 and
    // is reached by a shift of 3 - 5 % 4 = 2.
    for (size_t bit = 0; bit < 128; ++bit)
      set[bit] += (std::stoi(id.substr(bit / 4, 1), nullptr, 16) >> (3 - bit % 4)) & 1;
  }
  EXPECT_EQ(ids.size(), 256u);
  // A fair random bit comes out the same 256 times with a chance of 2 in 2^256, so this check does
  // not fail by accident.
  for (size_t bit = 0; bit < 128; ++bit) EXPECT_TRUE(set[bit] > 0 && set[bit] < 256) << "bit " << bit;
  Api api;
  const std::string game = api.NewGame("both");
  EXPECT_EQ(game.size(), 32u);
}

TEST(WebApi, TheGameIdleLongestMakesRoom) {
  Api api;
  api.server.maxGames = 3;
  const std::string a = api.NewGame("both"), b = api.NewGame("both"), c = api.NewGame("both");
  // Reading the state counts as use. The order from longest idle is now b, c, a, so the fourth
  // game takes the place of b, although a is older.
  ASSERT_EQ(api.State(a).status, 200);  // a is now used after b
  const std::string d = api.NewGame("both");
  EXPECT_EQ(api.State(b).status, 404);
  for (const std::string& kept : {a, c, d}) EXPECT_EQ(api.State(kept).status, 200);
  EXPECT_EQ(api.server.games.size(), 3u);
}

}  // namespace

// Waits until the game's values (or analysis) are done; its state then.
json Finished(Api& api, const std::string& game, const char* field) {
  json state = api.State(game).body;
  // The field is an object only once values or an analysis were asked for, and it is tested as
  // such before "running" is read. If the job's field was cleared meanwhile, the loop ends and the
  // check below reports it.
  for (int i = 0; i < 120000 && state[field].is_object() && state[field]["running"]; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    state = api.State(game).body;
  }
  EXPECT_TRUE(state[field].is_object()) << field << " " << state.dump();
  EXPECT_FALSE(state[field].value("running", true)) << field << " did not end within two minutes";
  return state;
}

// Expects an upper-case name as the server writes it: F5 gives 4 * 8 + 5 = 37.
uint8_t SquareOf(const std::string& name) { return static_cast<uint8_t>((name[1] - '1') * 8 + (name[0] - 'A')); }

// The position a state of a game from the start position shows, as the engine's door takes it.
Grid GridOf(const json& state) {
  // Passes are left out because the grid's own turn already names the side that can move next. The
  // comparison at the end catches a game that did not begin at the start position, for which this
  // replay would give the wrong grid.
  Grid grid;
  KVGridStart(grid);
  for (const json& move : state["moves"])
    if (move != "pass") KVPlay(grid, grid.turn, SquareOf(move));
  std::string board(64, '-');
  for (int s = 0; s < 64; ++s) board[s] = grid.squares[s] == BLACK ? 'X' : grid.squares[s] == WHITE ? 'O' : '-';
  EXPECT_EQ(board, state["board"]);
  return grid;
}

// Levels count from 1 and the table from 0. The limits come from the shared table, not from a
// server's changed copy, and carry only depth and endgame ply, so this suits levels without a time
// per move.
Limits LevelLimits(int level) {
  Limits limits;
  limits.depth = kWebLevels[static_cast<size_t>(level - 1)].depth;
  limits.endgamePly = kWebLevels[static_cast<size_t>(level - 1)].endgamePly;
  return limits;
}

// A fresh engine of the shipped data, on which nothing else has thought.
std::unique_ptr<Engine> FreshEngine() {
  const GameSession& model = ShippedSession();
  // The new engine has its own search state but borrows the brain and the game library from the
  // shared session, which therefore has to outlive it.
  return std::make_unique<Engine>(
      EngineSetup{model.settings, &model.engine->EngineBrain(), model.engine->EngineGameLib(), 0});
}

TEST(WebApi, TheValuesOfEveryMoveAreTheEnginesForThePositionAndLevel) {
  // An opening, a middle game, and an endgame that the level solves.
  struct Case {
    int level;
    const char* moves;
  };
  const Case cases[] = {
      {2, "F5 D6 C3"},
      {4, "E6 F6 F5 D6 F7 G4 C3 E3 C4 D7 F3 D3 H5 G7 C6 G3"},
      {3,
       "E6 F6 F5 D6 F7 G4 C3 E3 C4 D7 F3 D3 H5 G7 C6 G3 D8 B2 E7 C8 D2 B6 G5 C5 H7 D1 B3 H3 E2 F4 B1 A3 A2 H8 A4 "
       "E1 B8 B5 G2 F1 C7 G6 B7 E8 B4 F2 G8 A7"},
  };
  Api api;
  for (const Case& c : cases) {
    const std::string game = api.NewGame("both", c.level);
    ASSERT_EQ(api.Post("/api/setup", {{"game", game}, {"moves", c.moves}}).status, 200) << c.moves;
    const Reply asked = api.Post("/api/values", {{"game", game}});
    ASSERT_EQ(asked.status, 202) << asked.body;
    const json state = Finished(api, game, "values");
    const json& values = state["values"];
    // No ply was asked for, so the values are those of the position at the end of the move list.
    EXPECT_EQ(values["ply"], state["moves"].size());
    // The reference comes from an engine that has searched nothing before. The values below are
    // compared for exact equality, so a result that depended on the server's earlier thinks would
    // show up here.
    const std::vector<MoveValue> expected = FreshEngine()->ValueMoves(GridOf(state), LevelLimits(c.level), 0);
    ASSERT_EQ(values["moves"].size(), expected.size()) << c.moves;
    EXPECT_EQ(expected.size(), state["legal"].size());
    for (size_t i = 0; i < expected.size(); ++i) {
      const json& got = values["moves"][i];
      // Two characters for the square and one for the terminating zero.
      char name[3];
      EXPECT_EQ(got["move"], std::string(KVSquareText(expected[i].move, name))) << c.moves << " " << i;
      EXPECT_EQ(got["value"].get<double>(), expected[i].value) << got;
      EXPECT_EQ(got["exact"], expected[i].kind == ResultKind::SolvedExact);
      EXPECT_EQ(got["depth"], expected[i].depth);
      if (i > 0) {
        EXPECT_LE(got["value"].get<double>(), values["moves"][i - 1]["value"].get<double>()) << "best first";
      }
    }
    // In the solved endgame each value is also the exact margin of the position after the move.
    if (c.level == 3) {
      for (const json& got : values["moves"]) {
        ASSERT_TRUE(got["exact"]) << got;
        Grid child = GridOf(state);
        KVPlay(child, child.turn, SquareOf(got["move"]));
        const int mover = GridOf(state).turn;
        double margin;
        // A finished game has nothing to solve, so its margin is counted directly, from the side
        // of the player who made the move.
        if (child.turn == END_OF_GAME)
          margin = KVFinalMargin(child, mover);
        else {
          const Result solved = FreshEngine()->Solve(child, Limits{});
          // The solver's value is for the side to move in the child position. That is usually the
          // opponent, so -6 there means 6 for the mover. When the opponent has to pass, the mover
          // is on turn again and the sign stays.
          margin = child.turn == mover ? solved.value : -solved.value;
        }
        EXPECT_EQ(got["value"].get<double>(), margin) << got;
      }
    }
  }
}

TEST(WebApi, ValuesOfAPastPositionAreThoseOfThatPositionSetUp) {
  Api api;
  const std::string game = api.NewGame("both", 3);
  ASSERT_EQ(api.Post("/api/setup", {{"game", game}, {"moves", "F5 F6 E6 F4 E3 C5 C4 D3"}}).status, 200);
  // Asks for the position after the first 5 of the 8 moves. The second game is set up with just
  // those five, so the two lists of values must be equal.
  ASSERT_EQ(api.Post("/api/values", {{"game", game}, {"ply", 5}}).status, 202);
  const json past = Finished(api, game, "values")["values"];
  EXPECT_EQ(past["ply"], 5);
  const std::string other = api.NewGame("both", 3);
  ASSERT_EQ(api.Post("/api/setup", {{"game", other}, {"moves", "F5 F6 E6 F4 E3"}}).status, 200);
  ASSERT_EQ(api.Post("/api/values", {{"game", other}}).status, 202);
  EXPECT_EQ(Finished(api, other, "values")["values"]["moves"], past["moves"]);
  // The graph has the value of a valued move once it is played, from Black's side.
  const json played = past["moves"][0];
  ASSERT_EQ(api.Post("/api/move", {{"game", other}, {"move", played["move"]}}).status, 200);
  const json after = api.State(other).body;
  ASSERT_TRUE(after["plyValues"][5].is_object()) << after["plyValues"];
  // Five moves were played, so the sixth is White's and has index 5. Values are given for the
  // mover and the graph's for Black: a move worth 3 to White appears as -3.
  EXPECT_EQ(after["plyValues"][5]["black"].get<double>(), -played["value"].get<double>()) << "White moved";
  EXPECT_TRUE(after["values"].is_null()) << "the values were of the position before";
}

TEST(WebApi, AMoveStopsTheValuesAndAGameWithAJobIsKept) {
  Api api;
  api.server.maxGames = 1;
  const std::string game = api.NewGame("both", 6);
  json before;
  {
    EngineHold hold(api.server.worker);
    // Asked again and again while its job waits, a game still has one job queued.
    for (size_t i = 0; i < 2 * WEB_THINKS_MAX; ++i)
      ASSERT_EQ(api.Post("/api/values", {{"game", game}}).status, 202) << i;
    ASSERT_EQ(api.Post("/api/analyse", {{"game", game}}).status, 202);
    ASSERT_EQ(api.Post("/api/analyse", {{"game", game}}).status, 202);
    // One job for the values and one for the analysis; the second analysis request added none.
    EXPECT_EQ(api.server.games.at(game)->jobs, 2u);
    EXPECT_TRUE(api.State(game).body["values"]["running"]);
    // The game's job holds it: no room for another.
    EXPECT_EQ(api.Post("/api/new", json::object()).status, 503);
    // A move is accepted while values or an analysis are pending, unlike during an engine move,
    // where it gets 409. It clears the values, which were those of the position before.
    ASSERT_EQ(api.Post("/api/move", {{"game", game}, {"move", "f5"}}).status, 200);
    before = api.State(game).body;
    EXPECT_TRUE(before["values"].is_null());
  }
  // The stopped job ends at once and writes nothing into the game.
  for (int i = 0; i < 2000 && api.server.games.begin()->second->jobs > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The state was copied while the stopped jobs were still in the queue. Equality after they have
  // run shows that they added nothing late to the new position.
  EXPECT_EQ(api.State(game).body, before);
  EXPECT_EQ(api.Post("/api/new", json::object()).status, 201) << "the idle game made room";
}

TEST(WebApi, TheAnalysisValuesEveryTurnAndItsLossesAreNeverBelowZero) {
  // Games of random moves: a short one with a pass (Black's D8 leaves White
  // without a move), and a whole one whose endgame the level solves.
  struct Case {
    int level;
    const char* line;
    int passes;
  };
  const Case cases[] = {
      {1, "E6 F6 G6 D6 C4 C5 D7 G7 B4 G5 H8 E7 F8 G8 H6 E8 D8", 1},
      {3,
       "E6 F6 F5 D6 F7 G4 C3 E3 C4 D7 F3 D3 H5 G7 C6 G3 D8 B2 E7 C8 D2 B6 G5 C5 H7 D1 B3 H3 E2 F4 B1 A3 A2 H8 "
       "A4 E1 B8 B5 G2 F1 C7 G6 B7 E8 B4 F2 G8 A7 F8 A1 G1 H4 A6 A8 C2 A5 H2 H1 C1 H6",
       0},
  };
  Api api;
  for (const Case& c : cases) {
    const std::string game = api.NewGame("both", c.level);
    ASSERT_EQ(api.Post("/api/setup", {{"game", game}, {"moves", c.line}}).status, 200);
    std::mt19937 rng(7);
    json state = api.State(game).body;
    // Finishes the game with random moves from a fixed seed, as the checks on the final margin
    // need a finished game.
    while (state["turn"] != "over") {
      const std::vector<std::string> legal(state["legal"].begin(), state["legal"].end());
      state = api.Post("/api/move", {{"game", game}, {"move", legal[rng() % legal.size()]}}).body;
    }
    ASSERT_EQ(api.Post("/api/analyse", {{"game", game}}).status, 202);
    state = Finished(api, game, "analysis");
    const json& analysis = state["analysis"];
    const json& moves = state["moves"];
    // Passes are turns too, so the analysis has as many entries as the move list.
    ASSERT_EQ(analysis["total"], moves.size());
    ASSERT_EQ(analysis["turns"].size(), moves.size());
    const int endgamePly = kWebLevels[static_cast<size_t>(c.level - 1)].endgamePly;
    // Two replays run side by side: the rules model gives the final disc count, and the grid gives
    // the engine the position before each move. Both advance at the end of the loop body, so the
    // checks inside see the position in which the move was chosen.
    Rules rules;
    Grid grid;
    KVGridStart(grid);
    int mistakes = 0, passes = 0;
    for (size_t i = 0; i < moves.size(); ++i) {
      const json& turn = analysis["turns"][i];
      const std::string move = moves[i];
      EXPECT_EQ(turn["ply"], i + 1);
      EXPECT_EQ(turn["played"], move);
      // The loss is the best move's value minus the played one's, both for the mover: a best of 6
      // and a played value of -2 give 8. Playing the best move, or a forced pass, loses nothing.
      const double loss = turn["loss"];
      EXPECT_GE(loss, 0.0) << turn;
      EXPECT_DOUBLE_EQ(loss, turn["bestValue"].get<double>() - turn["playedValue"].get<double>());
      if (turn["best"] == turn["played"]) {
        EXPECT_EQ(loss, 0.0) << turn;
      }
      if (loss > 0) ++mistakes;
      if (move == "pass") {
        ++passes;
        EXPECT_EQ(turn["best"], "pass");
      } else if (i % 7 == 0) {
        // Every seventh move against the engine's own values of that position.
        const std::vector<MoveValue> values = FreshEngine()->ValueMoves(grid, LevelLimits(c.level), 0);
        EXPECT_EQ(turn["bestValue"].get<double>(), values.front().value) << i;
      }
      // From the level's endgame ply on, the values are exact.
      if (move != "pass" && grid.ply >= endgamePly) {
        EXPECT_TRUE(turn["exact"]) << i;
      }
      ASSERT_TRUE(rules.Play(move));
      if (move != "pass") KVPlay(grid, grid.turn, SquareOf(move));
      ASSERT_TRUE(state["plyValues"][i].is_object()) << i;
    }
    // Makes the checks above meaningful: an analysis that reported no losses at all would pass
    // them.
    EXPECT_GT(mistakes, 5) << "random moves lose discs";
    EXPECT_EQ(passes, c.passes);
    // The last turn's value for Black is the game's final margin.
    const int black = std::count(rules.squares.begin(), rules.squares.end(), 'X');
    const int white = std::count(rules.squares.begin(), rules.squares.end(), 'O');
    const int empty = 64 - black - white;
    // The empty squares go to the winner here too: 40 black, 20 white and 4 empty give 24, and the
    // reverse gives 20 - 40 - 4 = -24.
    EXPECT_EQ(state["plyValues"].back()["black"].get<double>(), black > white   ? black - white + empty
                                                                : white > black ? black - white - empty
                                                                                : 0);
    EXPECT_TRUE(state["plyValues"].back()["exact"]);
  }
}

TEST(WebApi, AnAnalysisStopsOnAMoveOrWhenAskedAgain) {
  Api api;
  const std::string game = api.NewGame("both", 6);
  ASSERT_EQ(api.Post("/api/setup", {{"game", game}, {"moves", "E6 F6 F5 D6 F7 G4 C3 E3 C4 D7 F3 D3"}}).status, 200);
  {
    // With the worker held, none of these analyses can finish by itself, so what the test sees is
    // the effect of the requests and not of timing.
    EngineHold hold(api.server.worker);
    ASSERT_EQ(api.Post("/api/analyse", {{"game", game}}).status, 202);
    ASSERT_EQ(api.Post("/api/analyse", {{"game", game}}).status, 202) << "asked again: the first one stops";
    const json stopped = api.Post("/api/analyse", {{"game", game}, {"stop", true}}).body;
    // A stopped analysis is still shown, only no longer as running. The move further down removes
    // it altogether.
    EXPECT_FALSE(stopped["analysis"]["running"]);
    ASSERT_EQ(api.Post("/api/analyse", {{"game", game}}).status, 202);
    ASSERT_EQ(api.Post("/api/move", {{"game", game}, {"move", api.State(game).body["legal"][0]}}).status, 200);
    EXPECT_TRUE(api.State(game).body["analysis"].is_null()) << "a move forgets the analysis of the game before";
  }
  for (int i = 0; i < 5000 && api.server.games.at(game)->jobs > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Each stopped analysis must still leave the worker and be counted off, or the game would be
  // held as busy for good.
  EXPECT_EQ(api.server.games.at(game)->jobs, 0u) << "the stopped analyses did not end at once";
  EXPECT_TRUE(api.State(game).body["analysis"].is_null());
}

TEST(WebApi, PlayersAndLevelChangeInTheGameUnderWay) {
  Api api;
  const std::string game = api.NewGame("black", 1);
  ASSERT_EQ(api.Post("/api/move", {{"game", game}, {"move", "f5"}}).status, 200);
  // Both changes are made in one request, and the game goes on: the move list still holds F5.
  const Reply changed = api.Post("/api/players", {{"game", game}, {"level", 3}, {"side", "white"}});
  ASSERT_EQ(changed.status, 200) << changed.body;
  EXPECT_EQ(changed.body["level"], 3);
  EXPECT_EQ(changed.body["levelName"], kWebLevels[2].name);
  EXPECT_EQ(changed.body["side"], "white");
  EXPECT_EQ(changed.body["moves"], json::array({"F5"}));
  // White is the person's now, and the values are at the new level's depth.
  EXPECT_FALSE(changed.body["engineToMove"]);
  ASSERT_EQ(api.Post("/api/values", {{"game", game}}).status, 202);
  EXPECT_EQ(Finished(api, game, "values")["values"]["depth"], kWebLevels[2].depth);
  // The engine thinks for Black at level 3 once the person gives Black away.
  ASSERT_EQ(api.Post("/api/move", {{"game", game}, {"move", "f6"}}).status, 200);
  // This request names only the side, which is White already, and leaves the level as it was set
  // before. After F6 it is Black's turn, and Black is now the engine's.
  ASSERT_EQ(api.Post("/api/players", {{"game", game}, {"side", "white"}}).status, 200);
  const json thought = api.Think("/api/engine", game).body;
  EXPECT_EQ(thought["moves"].size(), 3u);
  EXPECT_NE(thought["report"].get<std::string>().find("colour Black"), std::string::npos) << thought["report"];
}

TEST(WebApi, ASetUpBoardWithMovesRebuildsTheSameGame) {
  Api api;
  const std::string game = api.NewGame("both", 1);
  // A position where White, to move, has no move: the set-up passes first.
  std::string board(64, '-');
  // Black can answer the pass only with C1, which turns B1, White's single disc. The game is then
  // over, so the loop below plays one move and stops, and the list is pass, C1.
  board[0] = board[27] = board[28] = board[35] = board[36] = 'X';
  board[1] = 'O';
  const Reply start = api.Post("/api/setup", {{"game", game}, {"board", board}, {"turn", "white"}});
  ASSERT_EQ(start.status, 200) << start.body;
  ASSERT_EQ(start.body["moves"], json::array({"pass"})) << start.body;
  std::mt19937 rng(3);
  json state = start.body;
  for (int i = 0; i < 6 && state["turn"] != "over"; ++i) {
    const std::vector<std::string> legal(state["legal"].begin(), state["legal"].end());
    state = api.Post("/api/move", {{"game", game}, {"move", legal[rng() % legal.size()]}}).body;
  }
  const std::string copy = api.NewGame("both", 1);
  // The move list begins with the pass that a set-up plays by itself for White. The copy must hold
  // that pass once, not twice, which the comparison of "moves" checks.
  const Reply rebuilt = api.Post(
      "/api/setup",
      {{"game", copy}, {"board", state["start"]}, {"turn", state["startTurn"]}, {"moves", state["moves"]}});
  ASSERT_EQ(rebuilt.status, 200) << rebuilt.body;
  for (const char* field : {"board", "turn", "moves", "legal", "start", "startTurn", "count"})
    EXPECT_EQ(rebuilt.body[field], state[field]) << field;
}

TEST(WebApi, TheEnginesDepthsShowWhileItThinks) {
  Api api;
  const std::string game = api.NewGame("white", 6);
  ASSERT_EQ(api.Post("/api/setup", {{"game", game}, {"moves", "E6 F6 F5 D6 F7 G4 C3 E3 C4 D7 F3 D3 H5 G7"}}).status,
            200);
  // Read before the think starts, so these are the legal moves of the position that the engine is
  // searching. Fourteen moves have been played, so it is Black's turn, which is the engine's here.
  const std::set<std::string> legal = AsSet(api.State(game).body["legal"]);
  ASSERT_EQ(api.Post("/api/engine", {{"game", game}}).status, 202);
  std::vector<int> depths;
  json state = api.State(game).body;
  for (int i = 0; i < 60000 && state["busy"]; ++i) {
    if (state["thinking"].is_object()) {
      const json& thinking = state["thinking"];
      // A depth is noted only when it differs from the last one seen. Polling can miss depths that
      // pass quickly, so the test asks only that the list rises and stays within the level's
      // depth, not that it is complete.
      if (depths.empty() || depths.back() != thinking["depth"]) depths.push_back(thinking["depth"]);
      const std::string line = thinking["line"];
      // The first two characters of the line are the move that the engine currently prefers.
      EXPECT_TRUE(legal.contains(line.substr(0, 2))) << line;
    }
    // A shorter pause than elsewhere in these tests, because the intermediate depths are visible
    // only while the think runs.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    state = api.State(game).body;
  }
  EXPECT_FALSE(state["busy"]);
  EXPECT_TRUE(state["thinking"].is_null()) << "shown only while the engine thinks";
  ASSERT_FALSE(depths.empty()) << "no depth was shown during a think at the strongest level";
  EXPECT_TRUE(std::is_sorted(depths.begin(), depths.end())) << "depth by depth";
  EXPECT_LE(depths.back(), kWebLevels[5].depth);
}
