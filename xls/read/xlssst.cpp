// The SST record: the workbook's shared strings, read with the record's CONTINUE records into the
// reader's string list, which LABELSST records look their texts up in.
//
// Layout: offset 4 holds the number of unique strings; the strings follow from offset 8. Each
// string is a 16-bit character count, a flags byte (bit 0 UTF-16, bit 2 phonetic block, bit 3
// formatting runs), a 16-bit run count (bit 3), a 32-bit phonetic size (bit 2), the characters,
// the runs (4 bytes each) and the phonetic block. The fields up to the characters share a record;
// characters that do not fit continue in the next CONTINUE record after a flags byte of its own
// (its bit 0 chooses the width of the rest), and runs and phonetic block may run on into later
// records without any extra byte.
#include "xls/base/codepage.h"
#include "xls/base/xlsresult.h"
#include "xls/model/stringtable.h"
#include "xls/model/workbook.h"
#include "xls/read/xlsread.h"

#include <algorithm>
#include <cstring>

namespace xls {

namespace {

// Appends `chars` characters at `offset` of the record (known to be inside it).
void AppendChars(TXLSGrowingBuffer<char16_t>& text, const TXLSBlobView& record, std::size_t offset,
                 std::size_t chars, bool wide) {
    const std::span<const std::uint8_t> bytes = record.Bytes().subspan(offset);
    char16_t* const out = text.Extend(chars);
    if (wide) {
        for (std::size_t i = 0; i < chars; ++i) {
            out[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        }
    } else {
        std::size_t i = 0;
        while (i < chars) {
            // Windows-1252 is ASCII below 0x80; only the bytes above need the table. Eight
            // ASCII bytes at a time widen in one plain loop.
            if (chars - i >= 8) {
                std::uint64_t eight = 0;
                std::memcpy(&eight, bytes.data() + i, sizeof eight);
                if ((eight & 0x8080808080808080ull) == 0) {
                    for (std::size_t j = 0; j < 8; ++j) {
                        out[i + j] = static_cast<char16_t>(bytes[i + j]);
                    }
                    i += 8;
                    continue;
                }
            }
            const std::uint8_t c = bytes[i];
            out[i] = c < 0x80 ? static_cast<char16_t>(c) : AnsiCharToWide(c);
            ++i;
        }
    }
}

} // namespace

int TXLSReader::ReadSST(const TXLSBlobArray& group) {
    const TXLSBlobView* record = group.Get(0);
    if (record == nullptr) {
        return xrOk;
    }
    SSTExpected = static_cast<std::int32_t>(record->GetLong(4));

    // Reserve no more than the bytes can hold (3 bytes at least per string), whatever the record
    // announces.
    std::size_t groupBytes = 0;
    for (int i = 0; i < group.Size(); ++i) {
        if (const TXLSBlobView* piece = group.Get(i)) {
            groupBytes += piece->Length();
        }
    }
    if (SSTExpected > 0) {
        FSSTStart.reserve(
            FSSTStart.size() +
            std::min<std::size_t>(static_cast<std::size_t>(SSTExpected), groupBytes / 3));
        FSSTText.Reserve(FSSTText.Size() + groupBytes);
    }

    int current = 0;      // position of the current record in the group
    std::uint64_t p = 8;  // cursor inside the current record; 64 bits so sums never wrap
    bool pending = false; // a string is cut by a record boundary
    std::uint64_t remaining = 0;
    std::uint64_t runBytes = 0;
    std::uint64_t phoneticBytes = 0;

    while (record != nullptr && (SSTCount < SSTExpected || pending)) {
        const std::uint64_t length = record->Length();
        std::uint64_t n = 0;
        std::uint8_t flags = 0;
        std::uint64_t header = 0;
        if (pending && remaining > 0) {
            // A continued string: one flags byte of its own at the start of the record.
            if (p + 1 > length) {
                break;
            }
            n = remaining;
            flags = record->GetByte(p);
            header = 1;
        } else {
            if (p + 3 > length) {
                break; // the string header does not fit: the table ends here
            }
            n = record->GetWord(p);
            flags = record->GetByte(p + 2);
            header = 3;
            runBytes = 0;
            phoneticBytes = 0;
            if (n > 0) {
                if ((flags & 0x08) != 0) {
                    if (p + header + 2 > length) {
                        break;
                    }
                    runBytes = 4u * std::uint64_t{record->GetWord(p + header)};
                    header += 2;
                }
                if ((flags & 0x04) != 0) {
                    if (p + header + 4 > length) {
                        break;
                    }
                    phoneticBytes = record->GetLong(p + header);
                    header += 4;
                }
            }
        }

        const auto entry = static_cast<std::size_t>(SSTCount);
        if (FSSTStart.size() <= entry) {
            FSSTStart.push_back(FSSTText.Size()); // a new string starts empty
        }
        const bool wide = (flags & 0x01) != 0;
        const std::uint64_t charBytes = wide ? 2 * n : n;
        const std::uint64_t start = p + header;
        const std::uint64_t available = length - start;
        if (charBytes <= available) {
            AppendChars(FSSTText, *record, start, n, wide);
            ++SSTCount;
            pending = false;
            remaining = 0;
            p = start + charBytes + runBytes + phoneticBytes;
            // Runs or a phonetic block may reach into the following records.
            while (record != nullptr && p >= record->Length()) {
                p -= record->Length();
                ++current;
                record = group.Get(current);
            }
        } else {
            const std::uint64_t fit = wide ? available / 2 : available;
            AppendChars(FSSTText, *record, start, fit, wide);
            remaining = n - fit;
            pending = true;
            ++current;
            record = group.Get(current);
            p = 0;
        }
    }
    // The cells will name these strings: the workbook's text index is made big enough for them
    // at once instead of doubling again and again.
    FWorkbook.StringTable().ReserveIndex(FSSTStart.size());
    return xrOk;
}

void TXLSReader::PrepareSharedStrings() {
    // Strings met earlier keep what they have; the last one is hashed again in case a later SST
    // record went on with it.
    const std::size_t from = FSSTHash.empty() ? 0 : FSSTHash.size() - 1;
    FSSTTableIndex.resize(FSSTStart.size(), 0);
    FSSTHash.resize(FSSTStart.size());
    for (std::size_t i = from; i < FSSTStart.size(); ++i) {
        FSSTHash[i] = TXLSStringTable::HashText(SSTAt(i));
    }
    // The cells' texts are these strings: the workbook keeps them where they were decoded rather
    // than in a copy of its own.
    FWorkbook.StringTable().ShareTexts(FSSTText.Share(), FSSTText.Data());
}

} // namespace xls
