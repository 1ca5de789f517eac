// The lab's registers as modeless windows beside the journal window: the
// objects (template 102) and the methods (template 103).  Each lists every
// entry, retired ones too, and edits one at a time: a click on a row shows it
// in the fields, "Новый" empties them for a new one, "Сохранить" stores what
// they hold (an invalid field is said and nothing is stored); retiring is a
// check box, nothing is ever deleted.  Glue only: the values are lab/'s, the
// storage the journal's.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/window_system.h"
#include "journal/journal.h"
#include "lab/lab_register.h"

class CRegisterWindow {
public:
    // `changed` is called after every save, so that the journal window shows
    // the new names and choices.
    CRegisterWindow(ws::WindowSystem& windows, ws::Instance instance, ws::Window owner, int templateId);
    virtual ~CRegisterWindow();
    CRegisterWindow(const CRegisterWindow&) = delete;
    CRegisterWindow& operator=(const CRegisterWindow&) = delete;

    // Opens the window on `journal` (kept alive by the caller while it is
    // open), or brings it to the front.
    bool Show(Journal& journal, std::function<void()> changed);
    void Close();
    bool IsOpen() const { return window_ != ws::Window::None; }
    ws::Window Window() const { return window_; }

protected:
    struct Column {
        const char* titleUtf8;
        int width;
    };
    virtual std::vector<Column> Columns() const = 0;
    virtual JournalStatus Load(Journal& journal) = 0;
    virtual int Count() const = 0;
    virtual std::string Cell(int row, int column) const = 0;
    // Shows entry `row` in the fields; -1: empty fields for a new entry.
    virtual void ShowFields(int row) = 0;
    // Stores the fields as entry `row` (-1: a new one): the stored entry's id,
    // or nullopt with `error` set to what to say.
    virtual std::optional<std::int64_t> SaveFields(Journal& journal, int row, std::string& error) = 0;
    virtual int RowOfId(std::int64_t id) const = 0;
    virtual void OnCommand(int /*id*/) {}

    std::string FieldText(int id) const;
    void SetFieldText(int id, const std::string& textUtf8);
    ws::Window Item(int id) const;
    ws::WindowSystem& windows_;

private:
    static ws::MessageResult Procedure(void* context, ws::Window window, unsigned message, ws::WParam wParam,
                                       ws::LParam lParam);
    ws::MessageResult HandleMessage(unsigned message, ws::WParam wParam, ws::LParam lParam);
    void OnInit();
    void Reload(std::optional<std::int64_t> select);
    void OnSave();
    void Say(const std::string& text);

    ws::Instance instance_;
    ws::Window owner_;
    int templateId_;
    ws::Window window_ = ws::Window::None;
    Journal* journal_ = nullptr;
    std::function<void()> changed_;
    int row_ = -1;  // the entry the fields show; -1: a new one
};

class CObjectsWindow final : public CRegisterWindow {
public:
    CObjectsWindow(ws::WindowSystem& windows, ws::Instance instance, ws::Window owner);

private:
    std::vector<Column> Columns() const override;
    JournalStatus Load(Journal& journal) override;
    int Count() const override { return int(objects_.size()); }
    std::string Cell(int row, int column) const override;
    void ShowFields(int row) override;
    std::optional<std::int64_t> SaveFields(Journal& journal, int row, std::string& error) override;
    int RowOfId(std::int64_t id) const override;

    std::vector<lab::LabObject> objects_;
};

class CMethodsWindow final : public CRegisterWindow {
public:
    // `panelParameters`: what the main window's parameter panel shows, taken
    // as the method's parameters by "Взять с панели главного окна".
    CMethodsWindow(ws::WindowSystem& windows, ws::Instance instance, ws::Window owner,
                   std::function<TestParameters()> panelParameters);

private:
    std::vector<Column> Columns() const override;
    JournalStatus Load(Journal& journal) override;
    int Count() const override { return int(methods_.size()); }
    std::string Cell(int row, int column) const override;
    void ShowFields(int row) override;
    std::optional<std::int64_t> SaveFields(Journal& journal, int row, std::string& error) override;
    int RowOfId(std::int64_t id) const override;
    void OnCommand(int id) override;
    void ShowParameters();

    std::function<TestParameters()> panelParameters_;
    std::vector<lab::LabMethod> methods_;
    std::optional<TestParameters> parameters_;  // the fields' parameters; none for a new method not yet given any
};
