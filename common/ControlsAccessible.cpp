#include "common/ControlsAccessible.h"

#include "common/AccessibleLeaf.h"
#include "common/Hemibtn.h"
#include "common/Hemisphere.h"

#include <QAccessibleWidget>
#include <QPointer>

#include <cmath>

namespace o4 {

namespace {

class TColorButtonAccessible : public QAccessibleWidget {
public:
    explicit TColorButtonAccessible(THemisphereButton* b) : QAccessibleWidget(b, QAccessible::Button) {}
    THemisphereButton* Button() const { return static_cast<THemisphereButton*>(widget()); }

    QString text(QAccessible::Text t) const override {
        QString s = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && s.isEmpty()) s = Button()->Caption();
        if (t == QAccessible::Description) s = Button()->ColorText();
        return s;
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (Button()->GroupIndex() != 0) {
            s.checkable = true;
            s.checked = Button()->Down();
        }
        return s;
    }
    QStringList actionNames() const override { return QStringList(pressAction()) + QAccessibleWidget::actionNames(); }
    void doAction(const QString& name) override {
        // After the reader has its answer, as Qt's buttons click: the press may
        // open the colour picker, whose loop would hold the request.
        if (name == pressAction())
            QMetaObject::invokeMethod(Button(), [b = QPointer<THemisphereButton>(Button())] { if (b) b->Press(); },
                                      Qt::QueuedConnection);
        else QAccessibleWidget::doAction(name);
    }
};

// One angle of a picker: the azimuth (0..359) or the altitude (0..90).
class TAngleAccessible : public TAccessibleLeaf, public QAccessibleValueInterface {
public:
    TAngleAccessible(THemisphere* picker, int angle) : TAccessibleLeaf(picker), m_picker(picker), m_angle(angle) {}
    bool Azimuth() const { return m_angle == 0; }

    bool isValid() const override { return m_picker && (Azimuth() || !m_picker->AzimuthOnly()); }
    QString text(QAccessible::Text t) const override {
        if (!isValid()) return {};
        if (t == QAccessible::Name) return Azimuth() ? QStringLiteral("Azimuth") : QStringLiteral("Altitude");
        if (t == QAccessible::Value) {
            if (Azimuth() && m_picker->Azimuth() < 0) return QStringLiteral("no direction");
            return QStringLiteral("%1 degrees").arg(Azimuth() ? m_picker->Azimuth() : m_picker->Altitude());
        }
        if (t == QAccessible::Description)
            return Azimuth() ? QStringLiteral("compass degrees, 0 north, clockwise")
                             : QStringLiteral("degrees from the zenith, 90 on the horizon");
        return {};
    }
    QRect rect() const override {
        if (!isValid()) return {};
        const THemisphere::TGeometry g = m_picker->Geometry();
        const QRect local = Azimuth() ? QRect(g.Cx - g.R, g.Cy - g.R, 2 * g.R, 2 * g.R)
                                      : QRect(g.Cx2 - g.R, g.Cy2 - g.R, 2 * g.R, g.R);
        return QRect(m_picker->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return Azimuth() ? QAccessible::Dial : QAccessible::Slider; }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.focusable = true;
        s.focused = m_picker->hasFocus() && m_picker->KeyAngle() == m_angle;
        s.disabled = !m_picker->isEnabled();
        s.invisible = !m_picker->isVisible();
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ValueInterface ? static_cast<QAccessibleValueInterface*>(this) : nullptr;
    }

    QVariant currentValue() const override {
        if (!isValid() || (Azimuth() && m_picker->Azimuth() < 0)) return {};
        return Azimuth() ? m_picker->Azimuth() : m_picker->Altitude();
    }
    void setCurrentValue(const QVariant& value) override {
        bool ok = false;
        const double v = value.toDouble(&ok);
        if (!isValid() || !ok || !std::isfinite(v) || !m_picker->isEnabled()) return;
        // Far beyond a circle or the altitude's range is still only a direction or a clamp.
        const int whole = int(std::lround(std::fmod(v, 3600.0)));
        if (Azimuth()) m_picker->UserSetAzimuth(whole);
        else m_picker->UserSetAltitude(whole);
    }
    QVariant maximumValue() const override { return Azimuth() ? 359 : 90; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }

private:
    QPointer<THemisphere> m_picker;
    int m_angle;
};

class TPickerAccessible : public QAccessibleWidget {
public:
    explicit TPickerAccessible(THemisphere* p) : QAccessibleWidget(p, QAccessible::Grouping) {}
    ~TPickerAccessible() override {
        for (QAccessible::Id id : m_angles)
            if (id) QAccessible::deleteAccessibleInterface(id);
    }
    THemisphere* Picker() const { return static_cast<THemisphere*>(widget()); }

    int childCount() const override { return Picker()->AzimuthOnly() ? 1 : 2; }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount()) return nullptr;
        if (QAccessibleInterface* a = m_angles[index] ? QAccessible::accessibleInterface(m_angles[index]) : nullptr)
            return a;
        auto* a = new TAngleAccessible(Picker(), index);
        m_angles[index] = QAccessible::registerAccessibleInterface(a);
        return a;
    }
    int indexOfChild(const QAccessibleInterface* c) const override {
        for (int i = 0; i < childCount(); ++i)
            if (m_angles[i] && QAccessible::accessibleInterface(m_angles[i]) == c) return i;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        for (int i = 0; i < childCount(); ++i)
            if (child(i)->rect().contains(x, y)) return child(i);
        return nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        return Picker()->hasFocus() ? child(std::min(Picker()->KeyAngle(), childCount() - 1)) : nullptr;
    }

private:
    mutable QAccessible::Id m_angles[2] = {0, 0};
};

QAccessibleInterface* ControlsFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("o4::THemisphereButton"))
        if (auto* b = qobject_cast<THemisphereButton*>(object)) return new TColorButtonAccessible(b);
    if (className == QLatin1String("o4::THemisphere"))
        if (auto* p = qobject_cast<THemisphere*>(object)) return new TPickerAccessible(p);
    return nullptr;
}

} // namespace

void InstallControlsAccessible() {
    static const bool installed = [] {
        QAccessible::installFactory(ControlsFactory);
        return true;
    }();
    (void)installed;
}

} // namespace o4
