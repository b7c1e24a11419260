#pragma once
// Page 1: one patient's file with its visits, totals and images. The layout
// is built in patient_screen_layout.cpp, the image pane's operations live in
// patient_images.cpp.

#include "core/alerts/alert_store.h"
#include "core/appointments/recalls.h"
#include "core/store/row.h"

#include <QString>
#include <QVariant>
#include <QWidget>
#include <map>
#include <optional>

class AlertStrip;
class QComboBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTableWidget;
class QVBoxLayout;
namespace patient_images {
class Gallery;
}

namespace patient_screen {

// The visit table's columns.
namespace columns {
enum Column { DateCol = 0, TimeCol = 1, NotesCol = 2, FeesCol = 3, PaidCol = 4 };
}

// A stored date as this screen shows it: YYYY-MM-DD, DD-MM-YYYY or DD/MM/YYYY
// become DD-MM-YYYY; anything else shows its first ten characters.
QString _fmt_date(const QVariant& value);

// A typed date as it is stored: DD-MM-YYYY, YYYY-MM-DD or DD/MM/YYYY become
// YYYY-MM-DD; anything else is kept exactly as typed.
QString _parse_date_for_storage(const QString& text);

// The note of a window waiting for the server to read a patient's file.
QString opening();

}  // namespace patient_screen

class PatientScreen : public QWidget {
    Q_OBJECT
public:
    explicit PatientScreen(QWidget* parent = nullptr);
    ~PatientScreen() override;

    void load_patient(qint64 patient_id);
    // Reads the visits and totals again (another desk changed them); while a
    // cell is being edited, once the edit ends.
    void refresh_visits();
    // Reads the header, the recall line and the alert strip again
    // (patient_header.cpp): a field being changed keeps what its user typed,
    // unless `keep_typing` is false (a save of this desk was refused).
    void refresh_header(bool keep_typing = true);

    // What the file shows, read together (patient_reading.cpp): on the clinic
    // server off the GUI thread. Any thread; copies only.
    struct Reading {
        qint64 patient_id = 0;
        std::optional<Row> patient;
        recalls::Recall recall;
        Rows visits;
        Row summary;
        std::optional<alert_store::FileAlerts> alerts;  // read for the opening only
    };
    static Reading _read_file(qint64 patient_id, bool with_alerts);
    // A change heard: the header, the recall line, the visits and totals read
    // again; on the server off the GUI thread, only the latest reading's answer shown.
    void _reread_in_view();
    // True while a reading of the view is on its way (tests wait for it).
    bool _reading() const { return _reading_pending; }
    // True while any file's reading runs or waits to be handed back.
    static bool _readings_busy();

    // A leading underscore marks what is not the screen's interface: its own
    // steps, and probes only tests and benchmarks call (_gallery_busy). They
    // are public so that tests can drive and observe them.
    void _build_ui();
    void _load_work_records();
    void _update_summary();
    void _show_visits(const Rows& visits);
    void _show_summary(const Row& summary);
    void _add_record();
    void _delete_record();
    void _on_cell_changed(int row, int col);
    QString _cell_text(int row, int col) const;
    static qint64 _safe_int(const QString& text);
    void _update_status(const QString& status);
    // False when nothing was stored (a field that does not read was named).
    bool _save_header_changes();
    void _go_back();
    // Leaving the file (patient_leave.cpp): true when there is nothing unsaved in
    // the header, or the user saved or discarded it; false to stay.
    bool may_leave();
    bool _header_changed() const;
    // The header's editable fields as the screen last put them.
    void _remember_header();
    // "Saved {name}'s file." in the main window's status line; any other text there.
    void _say_saved();
    void _say(const QString& text);
    void _load_xray_gallery();
    void _add_xray_image();
    void _open_folder();
    // The X-ray viewer on one of the pane's images (patient_xray.cpp).
    void _open_xray(const QString& path);
    // True while the gallery is still decoding pictures.
    bool _gallery_busy() const;
    // The program runs for days: an add-row date that the screen put there on
    // an earlier day moves to today. A date the user typed is kept.
    void _follow_today();
    // The selected visit's documents (patient_documents.cpp).
    void _open_prescription();
    void _open_receipt();
    void _show_visit_menu(const QPoint& pos);
    // The recall line and the booking button (patient_recall.cpp).
    void _load_recall();
    void _show_recall(const recalls::Recall& recall);
    // The recall as the fields stand; none (after saying why) when the date does not read.
    std::optional<recalls::Recall> _read_recall();
    // After a visit: a recall the visit set is shown as set, unless the user is editing the recall.
    void _show_recall_after_visit();
    void _book_appointment();
    // The patient's dental chart (patient_chart.cpp); visits it adds to this patient are shown.
    void _open_chart();
    void _show_added_visits(qint64 patient_id);
    // Edits the patient's medical alerts and shows them again (patient_alerts.cpp).
    void _edit_alerts();
    // "Correct Details…" (patient_correct.cpp).
    void _correct_details();
    // The bar of the same person's other file, shown right after registration
    // until the next load, and merging (patient_twin.cpp).
    void _show_twin();
    void _choose_merge();
    void _merge_into(qint64 kept_id);
    std::optional<qint64> _twin_id;
    QFrame* _twin_bar = nullptr;
    QLabel* _twin_text = nullptr;

    std::optional<qint64> _patient_id;
    // The patient and the recall as the header shows them: a save is made over these values.
    std::optional<Row> _patient;
    // The visits as the table shows them, by id: a correction is made over these values.
    std::map<qint64, Row> _shown_visits;
    // The header's editable fields as last loaded or saved: what leaving compares with.
    std::map<const QLineEdit*, QString> _header_shown;
    recalls::Recall _recall_shown;
    // The add-row date as the screen last put it; empty once the user has typed there.
    QString _date_put;

    QLineEdit* h_id = nullptr;
    QLineEdit* h_name = nullptr;
    QLineEdit* h_age = nullptr;
    QLineEdit* h_sex = nullptr;
    QLineEdit* h_dob = nullptr;
    QLineEdit* h_mobile = nullptr;
    QComboBox* h_status = nullptr;
    QLineEdit* h_history = nullptr;
    QLineEdit* h_recall = nullptr;
    QLineEdit* h_recall_reason = nullptr;
    QLabel* _recall_hint = nullptr;
    QTableWidget* work_table = nullptr;
    QLineEdit* new_date = nullptr;
    QLineEdit* new_notes = nullptr;
    QLineEdit* new_fees = nullptr;
    QLineEdit* new_paid = nullptr;
    QComboBox* new_mode = nullptr;
    QLabel* lbl_fees = nullptr;
    QLabel* lbl_paid = nullptr;
    QLabel* lbl_balance = nullptr;
    QLabel* lbl_visits = nullptr;
    QScrollArea* gallery_scroll = nullptr;
    QVBoxLayout* gallery_layout = nullptr;
    patient_images::Gallery* _gallery = nullptr;
    AlertStrip* alert_strip = nullptr;

Q_SIGNALS:
    // The gallery of the last rebuild is laid out and the pictures near its visible part are shown.
    void gallery_loaded();

private:
    void _build_header(QVBoxLayout* root);
    QWidget* _build_visit_area();
    QWidget* _build_image_pane();
    void _build_totals(QVBoxLayout* root);
    void _build_document_actions(QHBoxLayout* row);
    void _build_recall_bar(QVBoxLayout* root);
    void _build_appointment_action(QHBoxLayout* row);
    void _build_chart_action(QHBoxLayout* row);
    QPushButton* _build_alerts_button();
    void _build_file_actions(QHBoxLayout* row);
    void _build_twin_bar(QVBoxLayout* root);
    // The header shown from `stored` (and `recall` when given, else read here).
    void _refresh_header_from(const std::optional<Row>& stored, const recalls::Recall* recall,
                              bool keep_typing);
    void _show_reading(quint64 ticket, const Reading& read);
    bool _editing_visit() const;
    quint64 _reading_ticket = 0;
    bool _reading_pending = false;
    // The visit's stored row, read again; none when it is no longer stored.
    std::optional<Row> _stored_visit(qint64 visit_id) const;
    void _show_stored_money(int row, const Row& visit);
};
