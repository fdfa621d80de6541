/*
 * Checks each markup unit's table of XML namespace prefixes. Each unit is made known by its load
 * function, then found by address through XamlLoader. Its table must equal the empty prefix with
 * the standard namespaces, then "x" with no entries, then the unit's own prefixes in order. Tables
 * are compared as text from Describe, so a mismatch prints readably.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "UiTestApp.h"
#include "Views/AddonScreenshotGallery.h"
#include "Views/Settings.h"
#include "ui/LauncherLook.h"
#include "ui/XamlLoader.h"
#include "ui/XamlNamespaceInfo.h"

using namespace twk;
using namespace twk::launcher;
using twk::ui::NamespaceEntry;
using twk::ui::NamespaceTable;

namespace {

// The prefixes a unit's markup declares beyond the empty one and "x", which every table holds.
struct UnitPrefixes {
    // Looked up with FindByAddress; its last segment also names the test instance.
    const char* address;
    std::function<void()> load; // makes the unit known
    // Appended after the two fixed entries; order matters because Describe follows table order.
    NamespaceTable further;
};

void PrintTo(const UnitPrefixes& unit, std::ostream* os) {
    *os << unit.address;
}

// Writes each prefix as, for example, "\"viewModels\": twk::launcher in TWK.Launcher; ", leaving
// out " in …" when an entry has no library.
std::string Describe(const NamespaceTable& table) {
    std::string text;
    for (const auto& [prefix, entries] : table) {
        text += "\"" + prefix.toStdString() + "\":";
        for (const NamespaceEntry& entry : entries) {
            text += " " + entry.ns.toStdString();
            if (entry.library) {
                text += " in " + entry.library->toStdString();
            }
        }
        text += "; ";
    }
    return text;
}

class ViewNamespaceTest : public ::testing::TestWithParam<UnitPrefixes> {};

TEST_P(ViewNamespaceTest, TheTableHoldsTheUnitsOwnPrefixes) {
    test::TestApp();
    // Building the view or look once, even as a temporary, is enough to make its unit known.
    GetParam().load();
    const ui::XamlUnit* unit = ui::XamlLoader::FindByAddress(QLatin1String(GetParam().address));
    ASSERT_NE(unit, nullptr);
    ASSERT_NE(unit->namespaces, nullptr);
    NamespaceTable expected{{QString(), ui::XamlNamespaceInfo::StandardNamespaces()},
                            {QStringLiteral("x"), {}}};
    expected.insert(expected.end(), GetParam().further.begin(), GetParam().further.end());
    EXPECT_EQ(Describe(unit->namespaces->XmlNamespaces()), Describe(expected));
}

const QString Launcher = QStringLiteral("twk::launcher");

INSTANTIATE_TEST_SUITE_P(
    Units, ViewNamespaceTest,
    ::testing::Values(UnitPrefixes{"avares://TWK.Launcher/App",
                                   [] { ui::LauncherLook::Unit(); },
                                   {{QStringLiteral("local"), {{Launcher, std::nullopt}}}}},
                      UnitPrefixes{
                          "avares://TWK.Launcher/Views/Settings",
                          [] { Settings dialog; },
                          {{QStringLiteral("d"), {}},
                           {QStringLiteral("mc"), {}},
                           {QStringLiteral("viewModels"), {{Launcher, QStringLiteral("TWK.Launcher")}}}}},
                      UnitPrefixes{"avares://TWK.Launcher/Views/AddonScreenshotGallery",
                                   [] { AddonScreenshotGallery gallery; },
                                   {{QStringLiteral("local"), {{Launcher, std::nullopt}}}}}),
    [](const auto& info) { return QString::fromLatin1(info.param.address).section(u'/', -1).toStdString(); });

} // namespace
