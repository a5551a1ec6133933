// The document's build sessions: the offer on close, the restore on open and the recent
// sessions, with the session dialog replaced by a recorder.
#include "app/tests/AppTestSupport.h"
#include "app/doc/DocumentEdit.h"

#include <filesystem>
#include <fstream>

#include "app/frame/CommandIds.h"
#include "core/platform/MessageBoxCodes.h"
#include "core/world/BuildResultSet.h"

using namespace Tellurix;

namespace {

// Keeps what the document tells its frame, so a test can compare whole lists and notice a call too
// many as well as one that is missing.
class SessionCmdFrame : public apptest::RecordingFrame {
public:
    // The pane number goes in front of the text, so one string compare covers both: text for pane
    // 2 is recorded as "2:...".
    void SetStatusText(int pane, const std::string& text) override { status.push_back(std::to_string(pane) + ":" + text); }
    void AddRecentFile(const std::string& path) override { recent.push_back(path); }
    std::vector<std::string> status, recent;
};

struct SessionCmdCall {
    // True for a restore on opening a world, false for a save on leaving it.
    bool loading;
    std::string path;
    bool operator==(const SessionCmdCall&) const = default;
};

class SessionCommandsTest : public apptest::DocFixture {
protected:
    void SetUp() override {
        DocFixture::SetUp();
        SetUIServices(&ui);
        doc->SetFrame(&frame);
        doc->startupFinished = true;
        // Returns loadResult as it is at the time of the call, so a test can change the outcome
        // between two openings.
        doc->dialogs.session = [this](CTellurixDoc&, bool loading, const std::string& path) {
            calls.push_back({loading, path});
            return loadResult;
        };
    }
    void TearDown() override {
        // The frame is a member of this fixture and is destroyed before the base part that holds
        // the document, so the document has to let go of it first.
        doc->SetFrame(nullptr);
        DocFixture::TearDown();
    }
    // A saved, unmodified world of n devices at the path, the first `built` of them built.
    void SessionCmdWorld(const std::string& path, int n, int built) {
        // Adds to whatever world is current. A test that needs exact counts calls NewProject
        // first.
        for (int i = 0; i < n; ++i) doc->AddDevice(&doc->WorldForTest(), Make("CHGT"), IntPoint{100 * i, 0});
        ASSERT_TRUE(doc->SaveDocument(path));
        // The states are set directly, without a build, and after the save, so the world still
        // counts as unmodified and only its session is left to ask about.
        for (int i = 0; i < built; ++i)
            doc->WorldForTest().GetResultSet(0)->doGetDevice(doc->WorldForTest().Devices()[size_t(i)]).SetState(RESULT_BUILT);
    }
    ScriptedUI ui;
    SessionCmdFrame frame;
    std::vector<SessionCmdCall> calls;
    // With -1 the restore goes through, but the document also shows the stamp warning.
    int loadResult = 1;
};

// A recorded box is its title, a bar and its text.
const std::string kSessionCmdQuestion = std::string("Tellurix|") + CTellurixDoc::kSessionQuestion;

} // namespace

TEST_F(SessionCommandsTest, ClosingOffersTheSessionAboveATenthOfTheDevices) {
    struct Case { int devices, built; bool offer; };
    // A tenth of 25 is 2.5, so 2 built devices are too few and 3 are enough. A tenth of 5 is 0.5,
    // yet a single built device gets no offer there; it takes 2.
    for (const Case c : {Case{25, 2, false}, Case{25, 3, true}, Case{5, 1, false}, Case{5, 2, true}}) {
        SCOPED_TRACE(std::to_string(c.devices) + "/" + std::to_string(c.built));
        // Drops the devices of the case before, which would otherwise be counted in with this
        // one's.
        doc->NewProject();
        const std::string path = scratch.path + "offer" + std::to_string(c.devices) + ".trd";
        SessionCmdWorld(path, c.devices, c.built);
        ui.boxTexts.clear();
        calls.clear();
        ui.boxAnswers = {TX_IDYES};
        EXPECT_TRUE(doc->SaveModified());
        EXPECT_EQ(ui.boxTexts, c.offer ? std::vector<std::string>{kSessionCmdQuestion} : std::vector<std::string>{});
        EXPECT_EQ(calls.size(), c.offer ? 1u : 0u);
        if (c.offer) {
            EXPECT_TRUE(calls[0] == (SessionCmdCall{false, path}));
        }
    }
    // No declines; the always-save flag saves without asking.
    ui.boxTexts.clear();
    calls.clear();
    // Still the last case's world, 2 of 5 built: the recorder saved nothing, so the offer comes
    // again. Declining it does not hold up the close, and SaveModified returns true.
    ui.boxAnswers = {TX_IDNO};
    EXPECT_TRUE(doc->SaveModified());
    EXPECT_EQ(ui.boxTexts.size(), 1u);
    EXPECT_TRUE(calls.empty());
    doc->WorldForTest().fields.autoSaveSession = true;
    ui.boxTexts.clear();
    EXPECT_TRUE(doc->SaveModified());
    EXPECT_TRUE(ui.boxTexts.empty());
    EXPECT_EQ(calls.size(), 1u);
}

// The session question is folded into the save question, so there is one box with one answer for
// both. Cancel stops the close, No goes on and saves neither, Yes saves both.
TEST_F(SessionCommandsTest, AModifiedWorldAsksOnceForTheWorldAndItsSession) {
    struct Case { int answer; bool goesOn, saved; };
    for (const Case c : {Case{TX_IDCANCEL, false, false}, Case{TX_IDNO, true, false}, Case{TX_IDYES, true, true}}) {
        SCOPED_TRACE(c.answer);
        doc->NewProject();
        const std::string path = scratch.path + "asked" + std::to_string(c.answer) + ".trd";
        SessionCmdWorld(path, 5, 2);
        // Now 2 of 6 devices are built, still above a tenth, so the session is worth offering in
        // each case.
        doc->AddDevice(&doc->WorldForTest(), Make("CHGT"), IntPoint{0, 300});   // modified since saved
        ASSERT_TRUE(doc->IsModified());
        ui.boxTexts.clear();
        calls.clear();
        ui.boxAnswers = {c.answer};
        EXPECT_EQ(doc->SaveModified(), c.goesOn);
        ASSERT_EQ(ui.boxTexts.size(), 1u);
        EXPECT_EQ(ui.boxTexts[0], "Tellurix|Save changes to " + path + "?\n\n" + CTellurixDoc::kSessionWithSave);
        EXPECT_EQ(doc->IsModified(), !c.saved);
        // A session only beside the world it was saved with.
        EXPECT_EQ(calls.size(), c.saved ? 1u : 0u);
    }
}

TEST_F(SessionCommandsTest, AWorldWithoutAPathAsksNothing) {
    for (int i = 0; i < 5; ++i) doc->AddDevice(&doc->WorldForTest(), Make("CHGT"), IntPoint{100 * i, 0});
    for (Device* d : doc->WorldForTest().Devices()) doc->WorldForTest().GetResultSet(0)->doGetDevice(d).SetState(RESULT_BUILT);
    // Takes the save question out of the way. All five devices are built, so the missing path is
    // the one reason left for not offering the session.
    doc->MarkSaved();
    EXPECT_TRUE(doc->SaveModified());
    EXPECT_TRUE(ui.boxTexts.empty());
    EXPECT_TRUE(calls.empty());
}

TEST_F(SessionCommandsTest, OpeningAWorldWithASessionRestoresItAndWarnsOfAStamp) {
    const std::string path = scratch.path + "restored.trd";
    SessionCmdWorld(path, 2, 0);
    ASSERT_TRUE(doc->OnOpenDocument(path));   // no session file: nothing restored
    EXPECT_TRUE(calls.empty());
    // The file only has to exist for the restore to start. Its content does not matter, as the
    // recorder takes the place of the dialog that would read it.
    std::ofstream(SessionFilePath(path)) << "x";
    views.hints.clear();
    // Both results count as restored and write the status text; -1 adds the warning box.
    for (int result : {1, -1}) {
        loadResult = result;
        ui.boxTexts.clear();
        calls.clear();
        frame.status.clear();
        ASSERT_TRUE(doc->OnOpenDocument(path));
        EXPECT_EQ(calls, (std::vector<SessionCmdCall>{{true, path}}));
        EXPECT_EQ(frame.status, (std::vector<std::string>{"2:Restored previous session!"}));
        EXPECT_EQ(ui.boxTexts.size(), result == -1 ? 1u : 0u);
        if (result == -1) {
            EXPECT_EQ(ui.boxTexts[0], std::string("Tellurix|") + CTellurixDoc::kSessionStampWarning);
        }
    }
    // The hints were cleared before the loop, not inside it, so they cover both openings together.
    const std::vector<int> codes = views.Codes();
    EXPECT_NE(std::find(codes.begin(), codes.end(), int(ViewHint::BuildDone)), codes.end());
}

TEST_F(SessionCommandsTest, RecentSessionsOpenTheirWorldOrDropAGoneSession) {
    const std::string kept = scratch.path + "kept.trd", gone = scratch.path + "gone.trd";
    SessionCmdWorld(gone, 1, 0);
    doc->NewProject();
    SessionCmdWorld(kept, 1, 1);
    ASSERT_TRUE(doc->RecentSessions().SaveSession(gone, nullptr));
    ASSERT_TRUE(doc->RecentSessions().SaveSession(kept, nullptr));   // kept is entry 0
    // Only the session file goes. The world file of the same name stays, so it is the missing
    // session that costs the entry its place.
    std::filesystem::remove(SessionFilePath(gone));
    doc->NewProject();
    // An edited world without a path: opening another one has to ask first, and a path that is no
    // longer empty would show that something was opened.
    apptest::EditTheWorld(*doc);

    // the gone one goes from the list without a question or an open
    doc->OnRecentSession(Cmd::RecentSessionFirst + 1);
    EXPECT_EQ(doc->RecentSessions().Entries(), std::vector<std::string>{kept});
    EXPECT_TRUE(ui.boxTexts.empty());
    EXPECT_TRUE(doc->DocumentPath().empty());
    doc->OnRecentSession(Cmd::RecentSessionFirst + 5);   // outside the list: nothing

    // the save question comes first; Cancel keeps the current world
    ui.boxAnswers = {TX_IDCANCEL};
    doc->OnRecentSession(Cmd::RecentSessionFirst);
    // The texts were not cleared since the start, so a count of one also shows that the index
    // outside the list asked nothing.
    EXPECT_EQ(ui.boxTexts.size(), 1u);
    EXPECT_TRUE(doc->DocumentPath().empty());
    EXPECT_TRUE(calls.empty());

    ui.boxAnswers = {TX_IDNO};
    frame.shown.clear();
    doc->OnRecentSession(Cmd::RecentSessionFirst);
    EXPECT_EQ(doc->DocumentPath(), kept);
    EXPECT_EQ(calls, (std::vector<SessionCmdCall>{{true, kept}}));
    // This list is never cleared in the test, so it also shows that neither the gone session nor
    // the cancelled opening added a recent file.
    EXPECT_EQ(frame.recent, std::vector<std::string>{kept});
    EXPECT_EQ(frame.shown, std::vector<int>{1});
}
