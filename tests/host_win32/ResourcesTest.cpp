/*
 * Checks the dialog template and icon group linked into the test program, byte by byte.
 * LoadResourceBytes copies a resource out of the running module, and a ResourceReader walks the
 * copy, each read moving its position on. The reads must therefore follow the stored layout
 * exactly, including fields whose value is ignored. The decoded controls and icon entries are then
 * compared with the expected tables.
 */
#include "host/win32/ResourceIds.h"
#include "host/win32/WinApi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cwctype>
#include <string>
#include <vector>

namespace qvz {
namespace {

// Reads the resource's bytes as the platform lays them out (little-endian, 16-bit strings).
class ResourceReader {
public:
    // Keeps a pointer into the caller's buffer without owning it, so the vector must outlive the
    // reader.
    ResourceReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    template <typename T>
    T Get() {
        T value{};
        // A read that does not fit records a test failure, moves to the end and returns zero.
        // Later reads then fail the same way instead of touching memory outside the buffer, and
        // the zero also ends a string being read.
        if (m_pos + sizeof(T) > m_size) {
            ADD_FAILURE() << "read past the resource's end";
            m_pos = m_size;
            return value;
        }
        // Fields can lie at addresses unsuitable for T, so the bytes are copied rather than read
        // through a cast pointer.
        std::memcpy(&value, m_data + m_pos, sizeof(T));
        m_pos += sizeof(T);
        return value;
    }
    // A string or an ordinal (0xFFFF, then the number), as the template stores names.
    std::wstring NameOrOrdinal() {
        // The first word decides the form: FFFF 0080 gives "#128", a leading zero gives an empty
        // string, and anything else is the first character of a zero-terminated text.
        const uint16_t first = Get<uint16_t>();
        if (first == 0xFFFF) {
            return L"#" + std::to_wstring(Get<uint16_t>());
        }
        std::wstring text;
        for (uint16_t c = first; c != 0 && m_pos < m_size; c = Get<uint16_t>()) {
            text.push_back(static_cast<wchar_t>(c));
        }
        return text;
    }
    // Rounds up to a multiple of four, counted from the start of the resource: 13 becomes 16, and
    // 16 stays.
    void AlignTo4() { m_pos = (m_pos + 3) & ~size_t{3}; }
    void Skip(size_t count) { m_pos += count; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// Resource types by number.
constexpr int kTypeIcon = 3;
constexpr int kTypeDialog = 5;
constexpr int kTypeGroupIcon = 14;

std::vector<uint8_t> LoadResourceBytes(int type, int id) {
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(type));
    // A missing resource yields an empty vector, which callers must test before building a reader
    // on it.
    if (found == nullptr) {
        return {};
    }
    // The loaded bytes belong to the module and need no release; the returned vector is an
    // independent copy.
    const auto* data = static_cast<const uint8_t*>(LockResource(LoadResource(module, found)));
    return std::vector<uint8_t>(data, data + SizeofResource(module, found));
}

// The predefined classes may be stored as ordinals or as names in any letter case.
std::wstring ClassName(std::wstring stored) {
    if (stored == L"#128") {
        return L"button";
    }
    if (stored == L"#129") {
        return L"edit";
    }
    if (stored == L"#130") {
        return L"static";
    }
    std::transform(stored.begin(), stored.end(), stored.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    return stored;
}

struct ControlTemplate {
    // The extended template stores ids in 32 bits, so FFFFFFFF reads as -1, the id of the static
    // labels.
    int32_t id;
    std::wstring className;
    std::wstring text;
    uint32_t style;
    int16_t x, y, cx, cy;
};

bool operator==(const ControlTemplate& a, const ControlTemplate& b) {
    return a.id == b.id && a.className == b.className && a.text == b.text && a.style == b.style &&
           a.x == b.x && a.y == b.y && a.cx == b.cx && a.cy == b.cy;
}

// googletest finds this overload by argument-dependent lookup and uses it to print the controls
// when the comparison fails. Hex is set for the style alone and switched back before the
// coordinates.
void PrintTo(const ControlTemplate& c, std::ostream* os) {
    *os << "id " << c.id << " style 0x" << std::hex << c.style << std::dec << " at " << c.x << ","
        << c.y << " " << c.cx << "x" << c.cy;
}

TEST(InstallerResources, DialogTemplateIsTheInstallerWindow) {
    const std::vector<uint8_t> bytes = LoadResourceBytes(kTypeDialog, QVZ_IDD_INSTALLER);
    ASSERT_FALSE(bytes.empty());
    ResourceReader r(bytes.data(), bytes.size());

    EXPECT_EQ(r.Get<uint16_t>(), 1u);      // extended template
    EXPECT_EQ(r.Get<uint16_t>(), 0xFFFFu); // its signature
    EXPECT_EQ(r.Get<uint32_t>(), 0u);      // help id
    EXPECT_EQ(r.Get<uint32_t>(), 0x00040000u);
    EXPECT_EQ(r.Get<uint32_t>(), 0x90C800C0u);
    // The count comes before the window's rectangle in the layout, so it is kept here for the loop
    // further down.
    const uint16_t count = r.Get<uint16_t>();
    EXPECT_EQ(r.Get<int16_t>(), 0);
    EXPECT_EQ(r.Get<int16_t>(), 0);
    EXPECT_EQ(r.Get<int16_t>(), 245);
    EXPECT_EQ(r.Get<int16_t>(), 69);
    EXPECT_EQ(r.NameOrOrdinal(), L""); // no menu
    EXPECT_EQ(r.NameOrOrdinal(), L""); // the dialog class
    EXPECT_EQ(r.NameOrOrdinal(), L"QVZ Installer Ver. 1.20");
    EXPECT_EQ(r.Get<uint16_t>(), 14u); // points
    EXPECT_EQ(r.Get<uint16_t>(), 0u);  // weight
    EXPECT_EQ(r.Get<uint8_t>(), 0u);   // italic
    EXPECT_EQ(r.Get<uint8_t>(), 1u);   // character set
    EXPECT_EQ(r.NameOrOrdinal(), L"System");

    std::vector<ControlTemplate> controls;
    for (uint16_t i = 0; i < count; ++i) {
        // Each control starts on a four-byte boundary, while the strings and creation data before
        // it can end on any even or odd offset. Without this, the fields of a control would be
        // read shifted.
        r.AlignTo4();
        ControlTemplate c{};
        r.Get<uint32_t>(); // help id
        EXPECT_EQ(r.Get<uint32_t>(), 0u) << "extended style of control " << i;
        c.style = r.Get<uint32_t>();
        c.x = r.Get<int16_t>();
        c.y = r.Get<int16_t>();
        c.cx = r.Get<int16_t>();
        c.cy = r.Get<int16_t>();
        c.id = r.Get<int32_t>();
        c.className = ClassName(r.NameOrOrdinal());
        c.text = r.NameOrOrdinal();
        // The length word is followed by that many bytes; with a length of 0 nothing is skipped.
        r.Skip(r.Get<uint16_t>()); // creation data
        controls.push_back(c);
    }

    // Vectors compare element by element, so the order of the controls counts too. It is also the
    // order in which the Tab key visits them.
    const std::vector<ControlTemplate> expected = {
        {1004, L"msctls_progress32", L"", 0x50800001, 52, 8, 158, 14},
        {1005, L"msctls_progress32", L"", 0x50800001, 52, 24, 158, 14},
        {1, L"button", L"Close", 0x58000000, 179, 49, 59, 14},
        {-1, L"static", L"All", 0x50020000, 12, 12, 32, 8},
        {-1, L"static", L"Data", 0x50020000, 12, 28, 20, 8},
        {2, L"button", L"Cancel", 0x40000000, 190, 49, 48, 14},
        {-1, L"static", L"0", 0x50020000, 52, 38, 10, 8},
        {-1, L"static", L"100%", 0x50020000, 197, 38, 22, 8},
        {1007, L"edit", L"", 0x50000880, 13, 50, 158, 12},
    };
    EXPECT_EQ(controls, expected);
}

TEST(InstallerResources, IconGroupHoldsThreeImages) {
    const std::vector<uint8_t> bytes = LoadResourceBytes(kTypeGroupIcon, QVZ_IDI_APP);
    ASSERT_FALSE(bytes.empty());
    ResourceReader r(bytes.data(), bytes.size());
    EXPECT_EQ(r.Get<uint16_t>(), 0u);
    EXPECT_EQ(r.Get<uint16_t>(), 1u); // icons
    ASSERT_EQ(r.Get<uint16_t>(), 3u);

    struct Expected {
        uint8_t side, colourCount;
        uint16_t bitCount;
    };
    // The entries are expected in this order. The colour count is one byte and cannot hold 256, so
    // the 8-bit image stores 0 there.
    for (const Expected& e : {Expected{32, 16, 4}, Expected{16, 16, 4}, Expected{48, 0, 8}}) {
        SCOPED_TRACE(e.side);
        EXPECT_EQ(r.Get<uint8_t>(), e.side);
        EXPECT_EQ(r.Get<uint8_t>(), e.side);
        EXPECT_EQ(r.Get<uint8_t>(), e.colourCount);
        r.Get<uint8_t>();
        EXPECT_EQ(r.Get<uint16_t>(), 1u);
        EXPECT_EQ(r.Get<uint16_t>(), e.bitCount);
        const uint32_t size = r.Get<uint32_t>();
        // In a resource an entry ends with the 16-bit id of a separate icon resource, where an
        // icon file has a 32-bit offset. That id leads to the image checked next.
        const uint16_t imageId = r.Get<uint16_t>();

        // The image itself: a bitmap of the same size and depth (height counts the mask too).
        const std::vector<uint8_t> image = LoadResourceBytes(kTypeIcon, imageId);
        ASSERT_EQ(image.size(), size);
        BITMAPINFOHEADER header{};
        ASSERT_GE(image.size(), sizeof(header));
        std::memcpy(&header, image.data(), sizeof(header));
        // For the 32-pixel entry this expects a width of 32 and a height of 64: 32 rows of colour
        // and 32 of mask.
        EXPECT_EQ(header.biWidth, e.side);
        EXPECT_EQ(header.biHeight, 2 * e.side);
        EXPECT_EQ(header.biBitCount, e.bitCount);
    }
    EXPECT_NE(LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(QVZ_IDI_APP)), nullptr);
}

} // namespace
} // namespace qvz
