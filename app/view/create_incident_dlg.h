#pragma once

#include "model/connection_data.h"
#include "model/incident_info.h"
#include "model/search_device_info.h"
#include "net/incident_rsp.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class DialogRoute;
class QPushButton;
class SearchDeviceDropDown;
class TableViewController;
class TQTextField;

// "Create Incident": the subject and description of a new server incident,
// the folder it is filed in, and the devices (each with chosen interfaces)
// the server builds its map from. Closes with the new incident's id.
class CreateIncidentDlg : public QWidget {
    Q_OBJECT
public:
    static constexpr int maxSubjectLength = 128;
    static constexpr int maxDescriptionLength = 1024;
    // Characters a subject may not hold, in the order the warning names them.
    static const QString forbiddenSubjectChars;

    CreateIncidentDlg(DialogRoute* route, ConnectionData data, QWidget* parent = nullptr);

    static QCoro::Task<std::optional<QString>> show(QWidget* context, ConnectionData data);

    // The candidates from the open sessions (the own device selected), then the tree.
    QCoro::Task<> setUp();
    // The warning for a subject, or none when it may be sent.
    static std::optional<QString> checkSubject(const QString& subject);

    QCoro::Task<> addDevice(SearchDeviceInfo device);
    QCoro::Task<> selectInterface(int row);
    void deleteDevice(int row);
    QCoro::Task<> onSelectLocation();
    QCoro::Task<> onPressedOk();
    // The request as OK would send it now.
    NewIncidentReq buildRequest() const;
    // The location's full path in the tree, "None" when no folder has its id.
    QString locationTitle() const;

    bool isSetUp() const { return _setUp; }
    const QList<SearchDeviceInfo>& candidates() const { return _candidates; }
    const QList<SearchDeviceInfo>& selectedDevices() const { return _selectedDevices; }
    QSet<QString> selectedInterfaces(const QString& deviceId) const { return _selectedIntfs.value(deviceId); }
    QString location() const { return _location; }
    TQTextField* subjectField() const { return _subject; }
    TQTextField* descriptionField() const { return _description; }
    TableViewController* tableController() const { return _tableController; }
    QPushButton* locationButton() const { return _locationButton; }
    SearchDeviceDropDown* deviceField() const { return _deviceField; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void refreshRows();

    DialogRoute* _route;
    ConnectionData _data;
    TableViewController* _tableController;
    TQTextField* _subject;
    TQTextField* _description;
    QPushButton* _locationButton;
    SearchDeviceDropDown* _deviceField;
    QList<SearchDeviceInfo> _candidates;
    QHash<QString, DevWithIntf> _interfaces; // loaded once per device id
    std::shared_ptr<IncidentTreeInfo> _tree;
    QString _location;
    QList<SearchDeviceInfo> _selectedDevices;
    QHash<QString, QSet<QString>> _selectedIntfs;
    bool _setUp = false;
};
