#include "demo_data.h"

#include <string_view>
#include <vector>

namespace kalvet::demo {

namespace {

constexpr const char* kColumnNames[kColumnCount] = {"FIO",
                                                    "POL",
                                                    "DAY_R",
                                                    "MONTH_R",
                                                    "YEAR_R",
                                                    "PLACE_R",
                                                    "DAY_IN",
                                                    "MONTH_IN",
                                                    "YEAR_IN",
                                                    "DEESPOSOBNOST_BEFORE",
                                                    "DOGOVOR_N",
                                                    "PASPORT",
                                                    "PASPORT_KEM",
                                                    "PASPORT_KOGDA",
                                                    "SNILS",
                                                    "LGOTY",
                                                    "INVALIDNOST",
                                                    "DEESPOSOBNOST_NOW",
                                                    "PLACE_BEFORE",
                                                    "JIL_BYT_USL",
                                                    "SEMEJNOE",
                                                    "RODSTVENNIKI",
                                                    "KOMM_RODST",
                                                    "DETI",
                                                    "KOMM_DETI",
                                                    "SOBSTVENNOST",
                                                    "SOB_DOLYA",
                                                    "SOB_SOSTOYAN",
                                                    "SOB_DATE_LAST",
                                                    "OBRAZOVANIE",
                                                    "OBR_DOC",
                                                    "SOC_PAKET",
                                                    "FILIAL",
                                                    "OTDEL",
                                                    "DETI_BEZ_POPECH",
                                                    "RESH_SUD_SIROTA",
                                                    "PODNADZOR",
                                                    "PRIKAZ_IN",
                                                    "RESH_SUD",
                                                    "RES_SUD_DATE",
                                                    "DATE_MONTH_OUT",
                                                    "YEAR_OUT",
                                                    "PRICHINA_OUT"};

// Column sizes in characters (0 for numbers and dates), in the order above.
constexpr int kColumnSizes[kColumnCount]
    = {70, 10,  0,  0,  0,  100, 0,  0,  0,  10, 40, 40, 128, 0,   40, 40,  10,  10, 100, 80, 40, 256,
       10, 100, 10, 10, 40, 60,  20, 40, 60, 40, 10, 10, 10,  100, 20, 100, 100, 0,  20,  11, 40};

const std::vector<std::string_view> kMaleSurnames
    = {"Иванов",    "Смирнов",   "Кузнецов",  "Попов",       "Васильев",   "Петров",    "Соколов",   "Михайлов",
       "Новиков",   "Фёдоров",   "Морозов",   "Волков",      "Алексеев",   "Лебедев",   "Семёнов",   "Егоров",
       "Павлов",    "Козлов",    "Степанов",  "Николаев",    "Орлов",      "Андреев",   "Макаров",   "Никитин",
       "Захаров",   "Зайцев",    "Соловьёв",  "Борисов",     "Яковлев",    "Григорьев", "Романов",   "Воробьёв",
       "Сергеев",   "Кузьмин",   "Фролов",    "Александров", "Дмитриев",   "Королёв",   "Гусев",     "Киселёв",
       "Ильин",     "Максимов",  "Поляков",   "Сорокин",     "Виноградов", "Ковалёв",   "Белов",     "Медведев",
       "Антонов",   "Тарасов",   "Жуков",     "Баранов",     "Филиппов",   "Комаров",   "Давыдов",   "Беляев",
       "Герасимов", "Богданов",  "Осипов",    "Сидоров",     "Матвеев",    "Титов",     "Марков",    "Миронов",
       "Крылов",    "Куликов",   "Карпов",    "Власов",      "Мельников",  "Денисов",   "Гаврилов",  "Тихонов",
       "Казаков",   "Афанасьев", "Данилов",   "Савельев",    "Тимофеев",   "Фомин",     "Чернов",    "Абрамов",
       "Мартынов",  "Ефимов",    "Федотов",   "Щербаков",    "Назаров",    "Калинин",   "Исаев",     "Чернышёв",
       "Быков",     "Маслов",    "Родионов",  "Коновалов",   "Лазарев",    "Воронин",   "Климов",    "Филатов",
       "Пономарёв", "Голубев",   "Кудрявцев", "Прохоров",    "Наумов",     "Потапов",   "Журавлёв",  "Овчинников",
       "Трофимов",  "Леонов",    "Соболев",   "Ермаков",     "Колесников", "Гончаров",  "Емельянов", "Никифоров",
       "Грачёв",    "Котов",     "Гришин",    "Ефремов",     "Архипов",    "Громов",    "Кириллов",  "Малышев",
       "Панов",     "Моисеев",   "Румянцев",  "Акимов",      "Кондратьев", "Бирюков",   "Горбунов"};

const std::vector<std::string_view> kMaleNames
    = {"Александр", "Алексей",  "Андрей",  "Антон",      "Артём",    "Борис",     "Вадим",    "Валентин",
       "Валерий",   "Василий",  "Виктор",  "Виталий",    "Владимир", "Владислав", "Вячеслав", "Геннадий",
       "Георгий",   "Григорий", "Даниил",  "Денис",      "Дмитрий",  "Евгений",   "Егор",     "Иван",
       "Игорь",     "Илья",     "Кирилл",  "Константин", "Леонид",   "Максим",    "Михаил",   "Никита",
       "Николай",   "Олег",     "Павел",   "Пётр",       "Роман",    "Руслан",    "Семён",    "Сергей",
       "Станислав", "Степан",   "Тимофей", "Фёдор",      "Юрий",     "Ярослав"};

const std::vector<std::string_view> kFemaleNames
    = {"Александра", "Алина",   "Алла",     "Анастасия", "Анна",   "Валентина", "Валерия", "Вера",      "Виктория",
       "Галина",     "Дарья",   "Евгения",  "Екатерина", "Елена",  "Елизавета", "Жанна",   "Зинаида",   "Зоя",
       "Инна",       "Ирина",   "Кристина", "Ксения",    "Лариса", "Любовь",    "Людмила", "Маргарита", "Марина",
       "Мария",      "Надежда", "Наталья",  "Нина",      "Оксана", "Ольга",     "Полина",  "Раиса",     "Светлана",
       "София",      "Тамара",  "Татьяна",  "Ульяна",    "Юлия",   "Яна"};

const std::vector<std::string_view> kPatronymicStems
    = {"Александров", "Алексеев",  "Андреев",  "Борисов",   "Васильев", "Викторов", "Владимиров",
       "Геннадьев",   "Григорьев", "Дмитриев", "Евгеньев",  "Иванов",   "Игорев",   "Константинов",
       "Михайлов",    "Николаев",  "Олегов",   "Павлов",    "Петров",   "Романов",  "Сергеев",
       "Степанов",    "Фёдоров",   "Юрьев",    "Анатольев", "Леонидов", "Семёнов",  "Валерьев"};

const std::vector<std::string_view> kTowns
    = {"г. Москва",       "г. Тверь",       "г. Ярославль", "г. Кострома",         "г. Владимир",
       "г. Рязань",       "г. Тула",        "г. Калуга",    "г. Смоленск",         "г. Брянск",
       "г. Орёл",         "г. Курск",       "г. Воронеж",   "г. Липецк",           "г. Тамбов",
       "г. Пенза",        "г. Саратов",     "г. Самара",    "г. Казань",           "г. Нижний Новгород",
       "п. Сосновый Бор", "с. Никольское",  "д. Берёзовка", "с. Покровское",       "д. Михайловка",
       "г. Вологда",      "г. Архангельск", "г. Псков",     "г. Великий Новгород", "г. Иваново"};

const std::vector<std::string_view> kStreets
    = {"ул. Ленина", "ул. Советская",  "ул. Мира",        "ул. Садовая", "ул. Школьная", "ул. Лесная",
       "ул. Новая",  "ул. Молодёжная", "ул. Центральная", "пр. Победы",  "ул. Гагарина", "ул. Заречная"};

const std::vector<std::string_view> kCapacities = {"дееспос.", "недеесп.", "огранич."};
const std::vector<std::string_view> kDisabilities = {"нет", "I гр.", "II гр.", "III гр."};
const std::vector<std::string_view> kHousing
    = {"благоустроенная квартира", "комната в общежитии",    "частный дом без удобств",
       "жилья не имеет",           "квартира родственников", "дом требует ремонта"};
const std::vector<std::string_view> kMarital
    = {"холост", "не замужем", "женат", "замужем", "разведён", "разведена", "вдовец", "вдова"};
const std::vector<std::string_view> kBenefits
    = {"ветеран труда", "инвалид", "нет", "ЕДВ", "ветеран труда, ЕДВ", "труженик тыла"};
const std::vector<std::string_view> kEducations
    = {"начальное", "основное общее", "среднее общее", "среднее профессиональное", "высшее", "нет"};
const std::vector<std::string_view> kBranches = {"СО-1", "СО-2", "ШО"};
const std::vector<std::string_view> kReasons
    = {"переезд", "по заявлению", "смерть", "перевод", "окончание договора", "к родственникам"};

// Cuts a UTF-8 text to at most `size` characters.
std::string fit(std::string text, int size)
{
    if (size <= 0)
        return text;
    int characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && ++characters > size) {
            text.resize(i);
            break;
        }
    }
    return text;
}

// A town's name without its kind ("г. Липецк" gives "Липецк"); cut at the separator, never
// inside a letter's bytes.
std::string placeName(const std::string& town)
{
    const std::size_t dot = town.find(". ");
    return dot == std::string::npos ? town : town.substr(dot + 2);
}

std::string two(int n)
{
    return (n < 10 ? "0" : "") + std::to_string(n);
}

} // namespace

DemoRowGenerator::DemoRowGenerator(std::uint64_t seed) : m_state(seed * 0x9E3779B97F4A7C15ULL + 1) {}

std::uint64_t DemoRowGenerator::nextRandom()
{
    // splitmix64
    std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

DemoRow DemoRowGenerator::next()
{
    ++m_rowNumber;
    DemoRow row;
    const bool male = chance(50);
    const bool longTexts = chance(5);
    const auto any = [&](const std::vector<std::string_view>& list) { return std::string(list[pick(list.size())]); };
    const auto longer = [&](std::string text, int index) {
        // Now and then a text fills its column, as real remarks sometimes do.
        if (!longTexts)
            return fit(std::move(text), kColumnSizes[index]);
        while (!text.empty()) {
            std::string more = text + "; " + text;
            if (fit(more, kColumnSizes[index]).size() == text.size())
                break;
            text = fit(more, kColumnSizes[index]);
        }
        return text;
    };

    std::string surname = any(kMaleSurnames);
    std::string patronymic = any(kPatronymicStems);
    if (!male) {
        surname += "а";
        patronymic += "на";
    } else {
        patronymic += "ич";
    }
    const int birthYear = between(1930, 2008), admissionYear = between(2000, 2026);

    row[0] = fit(surname + " " + any(male ? kMaleNames : kFemaleNames) + " " + patronymic, 70);
    row[1] = male ? "муж" : "жен";
    row[2] = std::to_string(between(1, 28));
    row[3] = std::to_string(between(1, 12));
    row[4] = std::to_string(birthYear);
    row[5] = longer(any(kTowns), 5);
    row[6] = std::to_string(between(1, 28));
    row[7] = std::to_string(between(1, 12));
    row[8] = std::to_string(admissionYear);
    row[9] = any(kCapacities);
    row[10] = "№ " + std::to_string(between(1, 9999)) + "/" + std::to_string(admissionYear);
    row[11] = two(between(1, 99)) + " " + two(between(0, 99)) + " " + std::to_string(between(100000, 999999));
    row[12] = longer(
        "Отделением УФМС России по " + placeName(any(kTowns)) + " в " + placeName(any(kTowns)) + "ском районе", 12);
    row[13] = chance(10)
        ? std::optional<std::string>()
        : std::to_string(between(birthYear + 14, 2025)) + "-" + two(between(1, 12)) + "-" + two(between(1, 28));
    row[14] = std::to_string(between(100, 999)) + "-" + std::to_string(between(100, 999)) + "-"
        + std::to_string(between(100, 999)) + " " + two(between(0, 99));
    row[15] = longer(any(kBenefits), 15);
    row[16] = any(kDisabilities);
    row[17] = any(kCapacities);
    row[18] = longer(any(kTowns) + ", " + any(kStreets) + ", д. " + std::to_string(between(1, 120)), 18);
    row[19] = longer(any(kHousing), 19);
    row[20] = any(kMarital);
    row[21]
        = longer(chance(20) ? std::string("нет")
                            : "сын " + any(kMaleNames) + ", тел. 8-9" + std::to_string(between(10, 99)) + "-"
                         + std::to_string(between(100, 999)) + "-" + two(between(0, 99)) + "-" + two(between(0, 99)),
                 21);
    row[22] = chance(50) ? "связь есть" : "нет связи";
    row[23]
        = longer(chance(40) ? std::string("нет")
                            : std::to_string(between(1, 4)) + " (" + any(kMaleNames) + ", " + any(kFemaleNames) + ")",
                 23);
    row[24] = chance(50) ? "навещают" : "нет";
    row[25] = chance(30) ? "есть" : "нет";
    row[26] = chance(70) ? "нет" : "1/" + std::to_string(between(2, 4));
    row[27] = longer(chance(70) ? std::string("нет") : "удовлетворительное", 27);
    row[28] = chance(60) ? std::optional<std::string>()
                         : two(between(1, 28)) + "." + two(between(1, 12)) + "." + std::to_string(between(1995, 2025));
    row[29] = longer(any(kEducations), 29);
    row[30] = longer(chance(30) ? std::string("нет") : "аттестат № " + std::to_string(between(100000, 999999)), 30);
    row[31] = longer(chance(50) ? std::string("полный") : "отказ от набора", 31);
    // Mostly the three branches; now and then another or an empty code, or none at all.
    const std::size_t branch = pick(100);
    row[32] = branch < 94 ? std::optional<std::string>(std::string(kBranches[branch % 3]))
        : branch < 97     ? std::optional<std::string>("СО-3")
        : branch < 99     ? std::optional<std::string>("")
                          : std::optional<std::string>();
    row[33] = std::to_string(between(1, 12)) + " отд.";
    row[34] = chance(90) ? "нет" : "да";
    row[35] = longer(chance(90) ? std::string("нет") : "решение суда № 2-" + std::to_string(between(100, 9999)), 35);
    row[36] = chance(80) ? "нет" : "под надзором";
    row[37] = longer("приказ № " + std::to_string(between(1, 999)) + " от " + two(between(1, 28)) + "."
                         + two(between(1, 12)) + "." + std::to_string(admissionYear),
                     37);
    row[38] = longer(
        chance(80) ? std::string("нет") : "о признании недееспособным № 2-" + std::to_string(between(100, 9999)), 38);
    row[39] = chance(80) ? std::optional<std::string>()
                         : std::to_string(between(2000, 2025)) + "-" + two(between(1, 12)) + "-" + two(between(1, 28));
    const bool discharged = chance(15);
    row[40] = discharged ? two(between(1, 28)) + "." + two(between(1, 12)) : std::string();
    row[41] = discharged ? std::optional<std::string>(std::to_string(between(admissionYear, 2026))) : std::nullopt;
    row[42] = discharged ? any(kReasons) : std::string();
    return row;
}

void writeTsv(std::ostream& out, std::size_t count, std::uint64_t seed)
{
    DemoRowGenerator generator(seed);
    std::string line;
    for (std::size_t i = 0; i < count; ++i) {
        const DemoRow row = generator.next();
        line.clear();
        for (std::size_t c = 0; c < kColumnCount; ++c) {
            if (c)
                line += '\t';
            if (!row[c]) {
                line += "\\N";
                continue;
            }
            for (char ch : *row[c]) {
                switch (ch) {
                case '\t': line += "\\t"; break;
                case '\n': line += "\\n"; break;
                case '\\': line += "\\\\"; break;
                default: line += ch;
                }
            }
        }
        line += '\n';
        out.write(line.data(), static_cast<std::streamsize>(line.size()));
    }
}

std::string loadColumnList()
{
    std::string list = "(";
    for (std::size_t c = 0; c < kColumnCount; ++c)
        list += (c ? "," : "") + std::string(kColumnNames[c]);
    return list + ")";
}

} // namespace kalvet::demo
