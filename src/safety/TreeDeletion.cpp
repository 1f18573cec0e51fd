// The deletion of a tree in a held folder.
#include "safety/TreeDeletion.h"

#include <vector>

#include "safety/Entries.h"

namespace safety {

using base::UniqueFile;

namespace {

// Deletes every entry of the folder h (at folderPath on its volume); true when all are gone. The
// folder is read to its end first: each entry as its name's length, its listed attributes (two
// halves) and its name.
bool DeleteEntriesOf(HANDLE h, const WCHAR* folderPath, int depth, const TQueuedKept& kept) {
    std::vector<WCHAR> entries;
    if (!ForEachEntry(h, [&](const WCHAR* name, int length, DWORD attributes) {
            const WCHAR head[] = {static_cast<WCHAR>(length), LOWORD(attributes), HIWORD(attributes)};
            entries.insert(entries.end(), head, head + 3);
            entries.insert(entries.end(), name, name + length);
        }))
        return false;
    bool all = true;
    for (std::size_t at = 0; at < entries.size(); at += 3 + entries[at]) {
        const DWORD attributes = MAKELONG(entries[at + 1], entries[at + 2]);
        all = DeleteEntryWhole(h, folderPath, &entries[at + 3], entries[at], attributes, depth, kept) && all;
    }
    return all;
}

}  // namespace

bool DeleteEntryWhole(HANDLE folder, const WCHAR* folderPath, const WCHAR* name, int length, DWORD listed, int depth,
                      const TQueuedKept& kept) {
    const bool listedFolder = (listed & FILE_ATTRIBUTE_DIRECTORY) && !(listed & FILE_ATTRIBUTE_REPARSE_POINT);
    // A folder is held sharing reading only while it is emptied: nobody can rename it, make it a
    // link or delete it meanwhile.
    const ULONG share = listedFolder ? FILE_SHARE_READ : kShareAll, kind = listedFolder ? FILE_DIRECTORY_FILE : 0;
    const ACCESS_MASK examine = FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | (listedFolder ? FILE_LIST_DIRECTORY : 0);
    EntryFacts facts;
    auto open = [&](ACCESS_MASK access) {
        return OpenExamined(folder, folderPath, name, length, access, share, kind, facts);
    };
    UniqueFile entry = open(DELETE | examine);
    // Whatever the setup left goes, read-only or not. (Some platforms will not open a read-only
    // file for writing its attributes, or not for deleting either, but take the attribute off
    // through a handle that only reads them: Wine.)
    const DWORD refused = entry ? ERROR_SUCCESS : GetLastError();
    for (ACCESS_MASK access : {ACCESS_MASK(DELETE | (examine & ~FILE_WRITE_ATTRIBUTES)),
                               ACCESS_MASK(FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES), ACCESS_MASK(FILE_READ_ATTRIBUTES)})
        if (!entry && (listed & FILE_ATTRIBUTE_READONLY)) entry = open(access);
    if (!entry) {
        if (!kept.KeepsName(folderPath, name, length)) kept.Held(refused);  // a kept entry stays whatever holds it
        return false;
    }
    const bool isFolder = (facts.attributes & FILE_ATTRIBUTE_DIRECTORY) && !(facts.attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    if (kept.Keeps(facts.path)) return false;  // queued for later: it stays whole, as a file held open stays
    if (facts.attributes & FILE_ATTRIBUTE_READONLY) {
        if (isFolder) {
            // A folder has one name: its attribute goes through the hold kept on it while it is
            // emptied (Windows removes no read-only folder).
            if (!TakeOffReadOnly(entry.Get(), facts.attributes)) return false;
        } else if (facts.names > 1) {
            // The attribute belongs to the file, not to the name: a second name of a file
            // elsewhere goes only by the delete that leaves the file as it is, or stays, as a
            // file held open stays.
            return MarkDeletedIgnoringReadOnly(entry.Get());
        } else {
            // A file of the folder's own: its attribute taken off, then opened again, and
            // examined again, by the same rules.
            const bool cleared = TakeOffReadOnly(entry.Get(), facts.attributes);
            entry.Reset();
            if (cleared) entry = open(DELETE | examine);
            if (!entry || (facts.attributes & FILE_ATTRIBUTE_DIRECTORY) || facts.names > 1) return false;
        }
    }
    if (isFolder && (!listedFolder || depth >= kDeepestTree || !DeleteEntriesOf(entry.Get(), facts.path, depth + 1, kept)))
        return false;
    return MarkDeleted(entry.Get());
}

}  // namespace safety
