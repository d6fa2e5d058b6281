#pragma once
// The application object: version data, the application's menu bar, and the
// application events a class handles (none in this system).

#include <QSet>
#include <QString>

class DesktopMenuBar;

class DesktopApplication {
public:
    virtual ~DesktopApplication();

    // _x_SetVersionData
    void SetVersionData_(int major, int minor, int bug, int nonRelease, int stageCode, const QString& longVersion,
                         const QString& shortVersion, const QString& packageInfo);
    int MajorVersion() const { return major_; }
    int MinorVersion() const { return minor_; }
    int BugVersion() const { return bug_; }
    int NonReleaseVersion() const { return nonRelease_; }
    int StageCode() const { return stageCode_; }
    QString LongVersion() const { return longVersion_; }
    QString ShortVersion() const { return shortVersion_; }
    QString PackageInfo() const { return packageInfo_; }
    // "2.0.0.0": the version the executable carries.
    QString VersionText() const;

    // The framework's check of the display driver (nothing to check here).
    void SanityCheckWDDM_() {}

    DesktopMenuBar* MenuBar() const { return menuBar_; }
    void SetMenuBar(DesktopMenuBar* bar) { menuBar_ = bar; }

    // The application events this class handles itself.
    virtual QSet<QString> HandledEvents() const { return {}; }
    static bool RuntimeIsEventHandled_(const DesktopApplication* app, const QString& className,
                                       const QString& eventName, bool ownHandlers);

    // Hands name, version and icon to Qt once the Qt application exists.
    void ApplyToQt() const;

private:
    int major_ = 0;
    int minor_ = 0;
    int bug_ = 0;
    int nonRelease_ = 0;
    int stageCode_ = 0;
    QString longVersion_;
    QString shortVersion_;
    QString packageInfo_;
    DesktopMenuBar* menuBar_ = nullptr;
};
