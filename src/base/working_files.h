#pragma once

/// The files the program finds in its working folder, by name, for every part of the program:
/// the connection settings, the grid layout, the export's template and report, and the updater
/// it starts (looked for there too).
namespace kalvet::working_files {

inline constexpr char kConnectionSettings[] = "kalvet.cnf";
inline constexpr char kGridLayout[] = "tablica.txt";
inline constexpr char kReportTemplate[] = "SPISO.xlsx";
inline constexpr char kReport[] = "REPORT.xlsx";
inline constexpr char kUpdater[] = "Orvik_Update.exe";

} // namespace kalvet::working_files
