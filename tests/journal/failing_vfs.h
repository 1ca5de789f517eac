// A full disk on demand: an SQLite VFS over the default one whose writes
// fail with SQLITE_FULL while failures are owed.  Made the default while a
// FailingVfs lives, so the journal's own connections go through it.
#pragma once

#include <sqlite3.h>

#include <cstring>

namespace journaltest {

class FailingVfs {
public:
    FailingVfs() {
        real_ = sqlite3_vfs_find(nullptr);
        vfs_ = *real_;
        vfs_.zName = "zelt-failing";
        vfs_.szOsFile = int(sizeof(File)) + real_->szOsFile;
        vfs_.pAppData = this;
        vfs_.xOpen = &Open;
        sqlite3_vfs_register(&vfs_, 1);
    }
    ~FailingVfs() {
        sqlite3_vfs_unregister(&vfs_);
        sqlite3_vfs_register(real_, 1);
    }
    FailingVfs(const FailingVfs&) = delete;
    FailingVfs& operator=(const FailingVfs&) = delete;

    // The next `writes` writes fail; negative: every write fails until Heal.
    void Fill(int writes = -1) { owed_ = writes; }
    void Heal() { owed_ = 0; }

private:
    struct File {
        sqlite3_file base;
        FailingVfs* owner;
        sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
    };
    static File* Of(sqlite3_file* f) { return reinterpret_cast<File*>(f); }
    static sqlite3_file* Real(sqlite3_file* f) { return Of(f)->real(); }

    static int Open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
        auto* self = static_cast<FailingVfs*>(vfs->pAppData);
        File* f = Of(file);
        f->owner = self;
        const int rc = self->real_->xOpen(self->real_, name, f->real(), flags, outFlags);
        if (f->real()->pMethods == nullptr) {
            file->pMethods = nullptr;
            return rc;
        }
        if (self->methods_.iVersion == 0) {
            self->methods_ = *f->real()->pMethods;
            self->methods_.xClose = [](sqlite3_file* x) { return Real(x)->pMethods->xClose(Real(x)); };
            self->methods_.xRead = [](sqlite3_file* x, void* b, int n, sqlite3_int64 o) {
                return Real(x)->pMethods->xRead(Real(x), b, n, o);
            };
            self->methods_.xWrite = [](sqlite3_file* x, const void* b, int n, sqlite3_int64 o) {
                FailingVfs* owner = Of(x)->owner;
                if (owner->owed_ != 0) {
                    if (owner->owed_ > 0) --owner->owed_;
                    return SQLITE_FULL;
                }
                return Real(x)->pMethods->xWrite(Real(x), b, n, o);
            };
            self->methods_.xTruncate = [](sqlite3_file* x, sqlite3_int64 s) {
                return Real(x)->pMethods->xTruncate(Real(x), s);
            };
            self->methods_.xSync = [](sqlite3_file* x, int fl) { return Real(x)->pMethods->xSync(Real(x), fl); };
            self->methods_.xFileSize = [](sqlite3_file* x, sqlite3_int64* s) {
                return Real(x)->pMethods->xFileSize(Real(x), s);
            };
            self->methods_.xLock = [](sqlite3_file* x, int l) { return Real(x)->pMethods->xLock(Real(x), l); };
            self->methods_.xUnlock = [](sqlite3_file* x, int l) { return Real(x)->pMethods->xUnlock(Real(x), l); };
            self->methods_.xCheckReservedLock = [](sqlite3_file* x, int* r) {
                return Real(x)->pMethods->xCheckReservedLock(Real(x), r);
            };
            self->methods_.xFileControl = [](sqlite3_file* x, int op, void* a) {
                return Real(x)->pMethods->xFileControl(Real(x), op, a);
            };
            self->methods_.xSectorSize = [](sqlite3_file* x) { return Real(x)->pMethods->xSectorSize(Real(x)); };
            self->methods_.xDeviceCharacteristics = [](sqlite3_file* x) {
                return Real(x)->pMethods->xDeviceCharacteristics(Real(x));
            };
            self->methods_.xShmMap = [](sqlite3_file* x, int i, int s, int e, void volatile** p) {
                return Real(x)->pMethods->xShmMap(Real(x), i, s, e, p);
            };
            self->methods_.xShmLock = [](sqlite3_file* x, int o, int n, int fl) {
                return Real(x)->pMethods->xShmLock(Real(x), o, n, fl);
            };
            self->methods_.xShmBarrier = [](sqlite3_file* x) { Real(x)->pMethods->xShmBarrier(Real(x)); };
            self->methods_.xShmUnmap = [](sqlite3_file* x, int d) { return Real(x)->pMethods->xShmUnmap(Real(x), d); };
            self->methods_.xFetch = [](sqlite3_file* x, sqlite3_int64 o, int n, void** p) {
                return Real(x)->pMethods->xFetch(Real(x), o, n, p);
            };
            self->methods_.xUnfetch = [](sqlite3_file* x, sqlite3_int64 o, void* p) {
                return Real(x)->pMethods->xUnfetch(Real(x), o, p);
            };
        }
        file->pMethods = &self->methods_;
        return rc;
    }

    sqlite3_vfs* real_ = nullptr;
    sqlite3_vfs vfs_{};
    sqlite3_io_methods methods_{};
    int owed_ = 0;
};

}  // namespace journaltest
