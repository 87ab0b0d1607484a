#include "register_rows.h"

#include <array>

namespace kalvet::bench {

namespace {

constexpr std::array kSurnames = {"Иванов",  "Петрова",   "Сидоров", "Кузнецова", "Смирнов", "Волкова",
                                  "Соколов", "Михайлова", "Новиков", "Фёдорова",  "Морозов", "Лебедева"};
constexpr std::array kNames = {"Иван", "Мария", "Пётр", "Анна", "Сергей", "Ольга", "Николай", "Елена"};
constexpr std::array kPatronymics = {"Иванович", "Петровна", "Сергеевич", "Николаевна", "Алексеевич", "Викторовна"};
constexpr std::array kPlaces = {"г. Москва", "г. Тверь", "Тверская обл., Калининский р-н, д. Горки",
                                "г. Санкт-Петербург", "Новгородская обл., г. Боровичи"};
constexpr std::array kIssuers
    = {"ОВД Центрального района г. Твери", "Отделением УФМС России по Тверской обл. в Калининском р-не",
       "ТП УФМС России по г. Москве по району Тверской"};
constexpr std::array kRelatives = {"", "сын Иванов П. И., г. Тверь, ул. Советская, д. 5, кв. 12",
                                   "дочь Петрова А. С., тел. 8-910-123-45-67", "нет"};
constexpr std::array kBranches = {"СО-1", "СО-2", "ШО"};

/// A small deterministic mix of the row number, so that columns do not repeat in step.
std::uint32_t mix(std::size_t row, std::size_t column)
{
    std::uint32_t x = static_cast<std::uint32_t>(row * 2654435761u + column * 40503u);
    x ^= x >> 15;
    x *= 2246822519u;
    x ^= x >> 13;
    return x;
}

template <typename List>
const char* pick(const List& list, std::size_t row, std::size_t column)
{
    return list[mix(row, column) % list.size()];
}

std::string twoDigits(std::uint32_t value)
{
    return (value < 10 ? "0" : "") + std::to_string(value);
}

std::string date(std::size_t row, std::size_t column)
{
    const std::uint32_t m = mix(row, column);
    return twoDigits(m % 28 + 1) + "." + twoDigits(m / 28 % 12 + 1) + "." + std::to_string(1940 + m / 336 % 80);
}

/// The serial day (days since 30 December 1899) of a made-up date between 1940 and 2019.
std::string serialDay(std::size_t row, std::size_t column)
{
    const std::uint32_t m = mix(row, column);
    const int year = 1940 + static_cast<int>(m / 336 % 80);
    const int month = static_cast<int>(m / 28 % 12 + 1);
    const int day = static_cast<int>(m % 28 + 1);
    // Days from the civil date (H. Hinnant's algorithm), counted from 1899-12-30.
    const int y = year - (month <= 2 ? 1 : 0);
    const int era = y / 400;
    const int yearOfEra = y - era * 400;
    const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    const int daysSince1970 = era * 146097 + dayOfEra - 719468;
    return std::to_string(daysSince1970 + 25569);
}

} // namespace

CellType RegisterRows::typeOf(std::size_t column)
{
    switch (column) {
    case 2:
    case 3:
    case 4:
    case 6:
    case 7:
    case 8: return CellType::Number;
    case 13:
    case 39: return CellType::Date;
    default: return CellType::Text;
    }
}

RegisterRows::RegisterRows(std::size_t rowCount) : m_rowCount(rowCount), m_texts(kRegisterColumns) {}

void RegisterRows::makeRow(std::size_t row, std::vector<std::string>& texts)
{
    texts.resize(kRegisterColumns);
    const auto number = [row](std::size_t column, std::uint32_t modulo, std::uint32_t base = 0) {
        return std::to_string(base + mix(row, column) % modulo);
    };
    texts[0] = std::string(pick(kSurnames, row, 0)) + " " + pick(kNames, row, 1) + " " + pick(kPatronymics, row, 2);
    texts[1] = mix(row, 1) % 2 ? "муж" : "жен";
    texts[2] = number(2, 28, 1);
    texts[3] = number(3, 12, 1);
    texts[4] = number(4, 80, 1930);
    texts[5] = pick(kPlaces, row, 5);
    texts[6] = number(6, 28, 1);
    texts[7] = number(7, 12, 1);
    texts[8] = number(8, 25, 2000);
    texts[9] = mix(row, 9) % 5 ? "дееспособен" : "недееспособен";
    texts[10] = "Д-" + number(10, 90000, 10000);
    texts[11] = number(11, 9000, 1000) + " " + number(12, 900000, 100000);
    texts[12] = pick(kIssuers, row, 12);
    texts[13] = mix(row, 13) % 7 ? serialDay(row, 13) : "";
    texts[14]
        = number(14, 900, 100) + "-" + number(15, 900, 100) + "-" + number(16, 900, 100) + " " + number(17, 90, 10);
    texts[15] = mix(row, 15) % 3 ? "ветеран труда" : "";
    texts[16] = mix(row, 16) % 4 ? "нет" : "II группа";
    texts[17] = texts[9];
    texts[18] = pick(kPlaces, row, 18);
    texts[19] = "удовлетворительные";
    texts[20] = mix(row, 20) % 2 ? "вдов(а)" : "холост";
    texts[21] = pick(kRelatives, row, 21);
    texts[22] = mix(row, 22) % 2 ? "есть" : "";
    texts[23] = mix(row, 23) % 3 ? "" : "сын, дочь";
    texts[24] = "";
    texts[25] = mix(row, 25) % 3 ? "нет" : "квартира";
    texts[26] = mix(row, 26) % 3 ? "" : "1/2";
    texts[27] = "";
    texts[28] = mix(row, 28) % 5 ? "" : date(row, 28);
    texts[29] = mix(row, 29) % 2 ? "среднее" : "среднее специальное";
    texts[30] = mix(row, 30) % 2 ? "аттестат" : "диплом № " + number(31, 900000, 100000);
    texts[31] = mix(row, 31) % 2 ? "да" : "нет";
    texts[32] = pick(kBranches, row, 32);
    texts[33] = number(33, 6, 1);
    texts[34] = "нет";
    texts[35] = "";
    texts[36] = "нет";
    texts[37] = "Приказ № " + number(37, 900, 100) + " от " + date(row, 37);
    texts[38] = mix(row, 38) % 4 ? "" : "Решение Центрального районного суда г. Твери от " + date(row, 38);
    texts[39] = mix(row, 39) % 4 ? "" : serialDay(row, 39);
    texts[40] = mix(row, 40) % 6 ? "" : twoDigits(mix(row, 40) % 28 + 1) + "." + twoDigits(mix(row, 41) % 12 + 1);
    texts[41] = texts[40].empty() ? "" : number(41, 20, 2005);
    texts[42] = texts[40].empty() ? "" : "по собственному желанию";
}

bool RegisterRows::nextRow(std::vector<CellValue>& cells)
{
    if (m_next == m_rowCount)
        return false;
    makeRow(m_next++, m_texts);
    cells.assign(m_texts.begin(), m_texts.end());
    for (std::size_t c = 0; c < cells.size(); ++c)
        cells[c].type = typeOf(c);
    return true;
}

} // namespace kalvet::bench
