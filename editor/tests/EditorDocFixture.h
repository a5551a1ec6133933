#pragma once
// A started document over host and UI services of its own, and the graph editor's view
// model over it, for the editor's tests to derive from.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "core/HeadlessDocument.h"
#include "core/HostGlobalAccess.h"
#include "editor/WorkViewModel.h"

namespace editortest {

// The document and the services it runs on; derived fixtures add the view they test.
class EditorDocFixture : public ::testing::Test {
protected:
    void OpenDocument() {
        Tellurix::SetGlobalAccess(&host);
        Tellurix::SetUIServices(&ui);
        host.appImpl.SetLogStream(std::tmpfile());
        doc = std::make_unique<Tellurix::CTellurixDoc>();
        Tellurix::SetDocument(doc.get());
        doc->startupFinished = true;
    }
    // Callers drop their views over the document first.
    void CloseDocument() {
        doc.reset();
        Tellurix::SetDocument(nullptr);
        Tellurix::SetUIServices(nullptr);
        Tellurix::SetGlobalAccess(nullptr);
    }

    HostGlobalAccess host;
    Tellurix::ScriptedUI ui;
    std::unique_ptr<Tellurix::CTellurixDoc> doc;
};

// The document with the graph editor's view model over it.
class WorkViewFixture : public EditorDocFixture {
protected:
    void SetUp() override {
        OpenDocument();
        OpenView();
    }
    void TearDown() override {
        view.reset();
        CloseDocument();
    }
    void OpenView() { view = std::make_unique<Tellurix::WorkViewModel>(*doc); }

    std::unique_ptr<Tellurix::WorkViewModel> view;
};

} // namespace editortest
