#pragma once
// Fixtures of the document, world-file and start-up tests: the core services with both plug-in
// libraries of the build bound, message boxes recorded, a scratch folder per test, and an
// observer that records the hints it is sent.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/doc/DocumentEdit.h"
#include "app/doc/TellurixDoc.h"
#include "app/loader/PluginLoader.h"
#include "app/startup/TellurixApp.h"
#include "core/HeadlessDocument.h"
#include "core/HostGlobalAccess.h"
#include "core/device/Device.h"
#include "core/tests/ScratchFolder.h"

namespace apptest {

// One string for the run: a temporary joined to the folder's literal draws a false
// -Warray-bounds from GCC 12 where it is inlined.
inline const std::string& BinFolder() {
    static const std::string folder = TX_BIN_DIR "/";
    return folder;
}

// Runs a shell command, appending what it prints to `output`; answers its exit status (-1 when
// it could not run or did not exit).
inline int RunCommand(const std::string& command, std::string& output) {
    FILE* p = popen(command.c_str(), "r");
    if (!p) return -1;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) output.append(buffer, n);
    int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline Tellurix::BuiltInDeviceTypes ProgramTypes() { return Tellurix::ProgramDeviceTypes(); }

// A fresh folder under the system's temporary folder, removed at the end.
class ScratchFolder : public coretest::ScratchFolder {
public:
    explicit ScratchFolder(const std::string& name) : coretest::ScratchFolder("txapp_" + name) {}
};

inline std::vector<char> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
inline void WriteBytes(const std::string& path, const std::vector<char>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct HintRecord {
    Tellurix::ViewHint hint;
    Device* device;
    bool hasObject;
};

class RecordingObserver : public Tellurix::DocumentObserver {
public:
    void OnUpdate(Tellurix::DocumentObserver*, Tellurix::ViewHint hint, const Tellurix::HintObject* object) override {
        hints.push_back({hint, object ? object->device : nullptr, object != nullptr});
    }
    std::vector<int> Codes() const {
        std::vector<int> c;
        for (const HintRecord& h : hints) c.push_back(static_cast<int>(h.hint));
        return c;
    }
    std::vector<HintRecord> hints;
};

// Core services with the program's folder at the build's bin folder (its colour table) and
// both plug-in libraries bound; boxes go to `ui`.
class AppFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Tellurix::SetGlobalAccess(&host);
        Tellurix::SetUIServices(&ui);
        host.appImpl.SetLogStream(std::tmpfile());
        host.appImpl.SetFolder(TXAppCore::TXAppImpl::Program, BinFolder());
        host.appImpl.SetFolder(TXAppCore::TXAppImpl::Documents, scratch.path);
        host.appImpl.SetFolder(TXAppCore::TXAppImpl::Macros, scratch.path + "macros/");
        host.appImpl.SetFolder(TXAppCore::TXAppImpl::Temp, scratch.path);
        host.poolImpl.Start(2, Tellurix::TXThreadPool::kPriorityNormal);
        loader.LoadPlugins(BinFolder() + "plugins/devices/", ProgramTypes());
    }
    void TearDown() override {
        Tellurix::SetDocument(nullptr);
        Tellurix::SetUIServices(nullptr);
        host.poolImpl.Stop();
        Tellurix::SetGlobalAccess(nullptr);
    }
    Device* Make(const char* tag) { return host.devices->CreateDevice(tag); }

    ScratchFolder scratch{"doc"};
    HostGlobalAccess host;
    Tellurix::ScriptedUI ui;
    DeviceCatalogue catalogue;
    Tellurix::PluginLoader loader{catalogue, host};
};

// A document of its own with a recording observer, made once the fixture's core is up.
class DocFixture : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        Tellurix::CTellurixDoc::checkEditStamps = true;
        doc = std::make_unique<Tellurix::CTellurixDoc>();
        Tellurix::SetDocument(doc.get());
        doc->AddObserver(&views);
    }
    void TearDown() override {
        doc.reset();
        AppFixture::TearDown();
    }
    std::unique_ptr<Tellurix::CTellurixDoc> doc;
    RecordingObserver views;
};

// A document frame that answers nothing and records the view kinds it is asked to show;
// tests derive from it for what else they watch.
class RecordingFrame : public Tellurix::DocumentFrame {
public:
    void ShowView(int kind) override { shown.push_back(kind); }
    void NoteRecentDevice(const char*) override {}
    void ShowDeviceInLayout(Device*) override {}
    void SetTitle(const std::string&) override {}
    bool ChooseOpenFile(const char*, const char*, const char*, std::string&) override { return false; }
    Tellurix::GraphEditorView* GetGraphEditor() override { return nullptr; }
    std::vector<int> shown;
};

// One edit that changes the world (its author): the world is modified and has a step to undo.
inline void EditTheWorld(Tellurix::CTellurixDoc& doc) {
    Tellurix::DocumentEdit edit(doc);
    edit.World().fields.author += "+";
}

} // namespace apptest
