#pragma once

#include <QString>

class CDialog;
class QWidget;

// The direction and the dialog of one pass of a dialog's data exchange.
class CDataExchange {
public:
    CDataExchange(CDialog& dialog, bool saveAndValidate)
        : m_dialog(dialog), m_saveAndValidate(saveAndValidate) {}

    CDialog& Dialog() const { return m_dialog; }
    // true: controls to members; false: members to controls.
    bool SaveAndValidate() const { return m_saveAndValidate; }

private:
    CDialog& m_dialog;
    bool m_saveAndValidate;
};

QWidget* DlgItem(CDataExchange& dx, int id);

// Binds a member to the control with the id, on the first pass.
template <class T>
void DDX_Control(CDataExchange& dx, int id, T*& control) {
    if (control == nullptr) {
        control = qobject_cast<T*>(DlgItem(dx, id));
    }
}

// The text of an edit box.
void DDX_Text(CDataExchange& dx, int id, QString& value);

// The selected entry of a list box. Loading selects the first entry, from the top, that begins
// with the text without regard to case; an empty text leaves the user's selection untouched.
// Saving gives the selected entry's text, or empty text when nothing is selected.
void DDX_LBString(CDataExchange& dx, int id, QString& value);

// The position of the checked button in the radio group that starts at the id, -1 for none.
void DDX_Radio(CDataExchange& dx, int firstId, int& index);
