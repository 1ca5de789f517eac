// zelt-vhid.sys: a HID minidriver that puts the virtual apparatus on the
// platform's real HID stack, for running the unmodified Windows program under
// Wine.  Test infrastructure only; never shipped.
//
// The device shows the apparatus's USB identity, strings and report
// descriptor.  Its reports travel through a named pipe served by the Windows
// build of zelt-sim in the same Wine session: input reports arrive from the
// pipe, output reports go out to it (messages in pipe_messages.h).  A thread
// of the device keeps the pipe open, reconnecting while zelt-sim is away.
//
// Read requests are pended and completed as reports arrive; each pended read
// has a cancel routine, and a removal fails whatever is still pending, so an
// unplug takes effect at once.  Reports that arrive with no read pending are
// kept (a few, the oldest dropped first), as a device's endpoint would.
//
// Freestanding: the only imports are ntoskrnl.exe and hidclass.sys.  No
// global state; everything lives in the device extension hidclass allocates.

// The toolchain's wdm.h redefines two interlocked helpers that intrin.h
// already has; keep its copies under other names.
#include <intrin.h>
#define InterlockedBitTestAndSet WdmInterlockedBitTestAndSet
#define InterlockedBitTestAndReset WdmInterlockedBitTestAndReset
#include <ddk/wdm.h>
#undef InterlockedBitTestAndSet
#undef InterlockedBitTestAndReset

#include "link/apparatus_identity.h"
#include "tools/wine-hid/minidriver.h"
#include "link/pipe_messages.h"

// Native calls wdm.h does not declare (they live in ntifs.h).
extern "C" {
NTSYSAPI NTSTATUS NTAPI ZwCreateEvent(PHANDLE event, ACCESS_MASK access,
                                      POBJECT_ATTRIBUTES attributes, EVENT_TYPE type,
                                      BOOLEAN initialState);
NTSYSAPI NTSTATUS NTAPI ZwSetEvent(HANDLE event, PLONG previousState);
NTSYSAPI NTSTATUS NTAPI ZwWaitForSingleObject(HANDLE handle, BOOLEAN alertable,
                                              PLARGE_INTEGER timeout);
NTSYSAPI NTSTATUS NTAPI ZwWaitForMultipleObjects(ULONG count, PHANDLE handles, WAIT_TYPE type,
                                                 BOOLEAN alertable, PLARGE_INTEGER timeout);
NTSYSAPI NTSTATUS NTAPI ZwCancelIoFile(HANDLE file, PIO_STATUS_BLOCK status);
}

namespace {

using namespace vhid;

constexpr ULONG QueuedReports = 8;   // input reports kept while no read is pending
constexpr ULONG BacklogNotes = 16;   // notes kept while zelt-sim is not connected
constexpr ULONG NotedPackets = 4;    // output packets described to zelt-sim
constexpr LONGLONG Millisecond = -10000;  // relative time, 100 ns units
constexpr LONGLONG ReconnectPause = 200 * Millisecond;
constexpr LONGLONG WriteTimeout = 2000 * Millisecond;
constexpr LONGLONG StopTimeout = 5000 * Millisecond;

// The device answers every language with the same strings.  The apparatus has
// no serial number of its own; the root device's instance number serves.
constexpr char16_t SerialNumber[] = u"0000";

constexpr HidDescriptor TheHidDescriptor = {
    sizeof(HidDescriptor), HidDescriptorType, 0x0111, 0, 1, ReportDescriptorType,
    static_cast<USHORT>(apparatus::ReportDescriptor.size()),
};

// A short ASCII line for zelt-sim's console.
struct Note {
    char text[pipe::kMaxNoteLength];
    ULONG length;

    Note& Add(const char* s) {
        while (*s && length < sizeof text) text[length++] = *s++;
        return *this;
    }
    Note& Number(ULONG v) {
        char digits[10];
        int n = 0;
        do digits[n++] = char('0' + v % 10); while ((v /= 10) != 0 && n < 10);
        while (n > 0 && length < sizeof text) text[length++] = digits[--n];
        return *this;
    }
    Note& Hex(ULONG v, int width) {
        for (int shift = (width - 1) * 4; shift >= 0 && length < sizeof text; shift -= 4)
            text[length++] = "0123456789ABCDEF"[(v >> shift) & 0xF];
        return *this;
    }
};

struct Device {
    PDEVICE_OBJECT lower;  // the root device, where PnP and power go down

    // Reads and the report queue, under `lock`.
    KSPIN_LOCK lock;
    LIST_ENTRY pendingReads;
    UCHAR queue[QueuedReports][pipe::kInputReportLength];
    ULONG queueFirst;
    ULONG queueCount;
    bool removed;  // no read pends any more

    // The I/O thread and its events (kernel handles).
    bool started;
    HANDLE thread;
    HANDLE stopEvent;   // notification event: set once to end the thread
    HANDLE readEvent;   // the thread's pipe reads
    HANDLE writeEvent;  // pipe writes, under `writer`

    // The pipe: set and cleared by the I/O thread, written by anyone, both
    // under `writer`.  Notes wait in the backlog while there is no pipe.
    KMUTEX writer;
    HANDLE pipe;
    Note backlog[BacklogNotes];
    ULONG backlogCount;
    ULONG notesDropped;
    ULONG packetsNoted;
};

Device* DeviceOf(PDEVICE_OBJECT object) {
    auto* hid = static_cast<HidDeviceExtension*>(object->DeviceExtension);
    return static_cast<Device*>(hid->miniDeviceExtension);
}

LARGE_INTEGER Relative(LONGLONG time) {
    LARGE_INTEGER t;
    t.QuadPart = time;
    return t;
}

NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information = 0) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

// ---- Pipe writes (caller holds `writer`) ------------------------------------

NTSTATUS WriteAll(Device* d, const UCHAR* data, ULONG length) {
    while (length > 0) {
        IO_STATUS_BLOCK io;
        io.Status = STATUS_PENDING;
        io.Information = 0;
        LARGE_INTEGER offset = Relative(0);
        NTSTATUS s = ZwWriteFile(d->pipe, d->writeEvent, nullptr, nullptr, &io,
                                 const_cast<UCHAR*>(data), length, &offset, nullptr);
        if (s == STATUS_PENDING) {
            LARGE_INTEGER timeout = Relative(WriteTimeout);
            while (io.Status == STATUS_PENDING) {
                s = ZwWaitForSingleObject(d->writeEvent, FALSE, &timeout);
                if (s == STATUS_TIMEOUT) {
                    // zelt-sim takes nothing: give up, but only once the
                    // system is done with the buffer and the status block.
                    IO_STATUS_BLOCK cancel;
                    ZwCancelIoFile(d->pipe, &cancel);
                    while (io.Status == STATUS_PENDING)
                        ZwWaitForSingleObject(d->writeEvent, FALSE, nullptr);
                    return STATUS_IO_TIMEOUT;
                }
            }
            s = io.Status;
        }
        if (!NT_SUCCESS(s)) return s;
        if (io.Information == 0 || io.Information > length) return STATUS_PIPE_BROKEN;
        data += io.Information;
        length -= static_cast<ULONG>(io.Information);
    }
    return STATUS_SUCCESS;
}

NTSTATUS SendMessage(Device* d, UCHAR type, const void* payload, ULONG length) {
    if (d->pipe == nullptr) return STATUS_DEVICE_NOT_CONNECTED;
    if (length > pipe::kMaxPayload) return STATUS_INVALID_PARAMETER;
    UCHAR message[pipe::kHeaderSize + pipe::kMaxPayload];
    message[0] = type;
    message[1] = static_cast<UCHAR>(length);
    message[2] = static_cast<UCHAR>(length >> 8);
    RtlCopyMemory(message + pipe::kHeaderSize, payload, length);
    return WriteAll(d, message, pipe::kHeaderSize + length);
}

void LockWriter(Device* d) {
    KeWaitForSingleObject(&d->writer, Executive, KernelMode, FALSE, nullptr);
}
void UnlockWriter(Device* d) { KeReleaseMutex(&d->writer, FALSE); }

// Tells zelt-sim what the HID stack asked, or keeps it for when it connects.
void SendNote(Device* d, const Note& note) {
    if (note.length == 0) return;
    LockWriter(d);
    if (d->pipe != nullptr) {
        SendMessage(d, pipe::Note, note.text, note.length);
    } else if (d->backlogCount < BacklogNotes) {
        d->backlog[d->backlogCount++] = note;
    } else {
        ++d->notesDropped;
    }
    UnlockWriter(d);
}

// ---- Reads --------------------------------------------------------------------

void CancelRead(PDEVICE_OBJECT object, PIRP irp) {
    IoReleaseCancelSpinLock(irp->CancelIrql);
    Device* d = DeviceOf(object);
    KIRQL irql;
    KeAcquireSpinLock(&d->lock, &irql);
    // Self-linked when a completion path took it off the list already.
    RemoveEntryList(&irp->Tail.Overlay.ListEntry);
    KeReleaseSpinLock(&d->lock, irql);
    Complete(irp, STATUS_CANCELLED);
}

// The next pending read that is not being cancelled, off the list; or none.
// Caller holds `lock`.
PIRP TakePendingRead(Device* d) {
    while (!IsListEmpty(&d->pendingReads)) {
        PLIST_ENTRY entry = RemoveHeadList(&d->pendingReads);
        InitializeListHead(entry);
        PIRP irp = CONTAINING_RECORD(entry, IRP, Tail.Overlay.ListEntry);
        if (IoSetCancelRoutine(irp, nullptr) != nullptr) return irp;
        // Its cancel routine runs and completes it.
    }
    return nullptr;
}

NTSTATUS CompleteRead(PIRP irp, const UCHAR* report) {
    RtlCopyMemory(irp->UserBuffer, report, pipe::kInputReportLength);
    return Complete(irp, STATUS_SUCCESS, pipe::kInputReportLength);
}

NTSTATUS ReadReport(Device* d, PIRP irp, ULONG length) {
    if (irp->UserBuffer == nullptr || length < pipe::kInputReportLength)
        return Complete(irp, STATUS_INVALID_BUFFER_SIZE);
    KIRQL irql;
    KeAcquireSpinLock(&d->lock, &irql);
    if (d->removed) {
        KeReleaseSpinLock(&d->lock, irql);
        return Complete(irp, STATUS_DEVICE_NOT_CONNECTED);
    }
    if (d->queueCount > 0) {
        UCHAR report[pipe::kInputReportLength];
        RtlCopyMemory(report, d->queue[d->queueFirst], sizeof report);
        d->queueFirst = (d->queueFirst + 1) % QueuedReports;
        --d->queueCount;
        KeReleaseSpinLock(&d->lock, irql);
        return CompleteRead(irp, report);
    }
    InitializeListHead(&irp->Tail.Overlay.ListEntry);
    IoMarkIrpPending(irp);
    IoSetCancelRoutine(irp, CancelRead);
    if (irp->Cancel && IoSetCancelRoutine(irp, nullptr) != nullptr) {
        // Cancelled before the routine was in place: ours to complete.
        KeReleaseSpinLock(&d->lock, irql);
        Complete(irp, STATUS_CANCELLED);
        return STATUS_PENDING;
    }
    // If a cancel raced in, its routine now waits for the lock and finds the
    // request self-linked, off the list.
    if (!irp->Cancel) InsertTailList(&d->pendingReads, &irp->Tail.Overlay.ListEntry);
    KeReleaseSpinLock(&d->lock, irql);
    return STATUS_PENDING;
}

// An input report from zelt-sim: to the oldest pending read, or the queue.
void DeliverReport(Device* d, const UCHAR* report) {
    KIRQL irql;
    KeAcquireSpinLock(&d->lock, &irql);
    PIRP irp = TakePendingRead(d);
    if (irp == nullptr) {
        if (d->queueCount == QueuedReports) {
            d->queueFirst = (d->queueFirst + 1) % QueuedReports;
            --d->queueCount;
        }
        RtlCopyMemory(d->queue[(d->queueFirst + d->queueCount) % QueuedReports], report,
                      pipe::kInputReportLength);
        ++d->queueCount;
    }
    KeReleaseSpinLock(&d->lock, irql);
    if (irp != nullptr) CompleteRead(irp, report);
}

// The device goes away: no read pends any more, the pending ones fail.
void FailPendingReads(Device* d) {
    LIST_ENTRY failed;
    InitializeListHead(&failed);
    KIRQL irql;
    KeAcquireSpinLock(&d->lock, &irql);
    d->removed = true;
    d->queueCount = 0;
    while (PIRP irp = TakePendingRead(d)) InsertTailList(&failed, &irp->Tail.Overlay.ListEntry);
    KeReleaseSpinLock(&d->lock, irql);
    while (!IsListEmpty(&failed)) {
        PLIST_ENTRY entry = RemoveHeadList(&failed);
        Complete(CONTAINING_RECORD(entry, IRP, Tail.Overlay.ListEntry),
                 STATUS_DEVICE_NOT_CONNECTED);
    }
}

// ---- The I/O thread -------------------------------------------------------------

bool Stopping(Device* d) {
    LARGE_INTEGER now = Relative(0);
    return ZwWaitForSingleObject(d->stopEvent, FALSE, &now) == STATUS_SUCCESS;
}

void PauseUnlessStopped(Device* d, LONGLONG time) {
    LARGE_INTEGER t = Relative(time);
    ZwWaitForSingleObject(d->stopEvent, FALSE, &t);
}

NTSTATUS OpenPipe(HANDLE* pipe) {
    constexpr WCHAR prefix[] = L"\\??\\pipe\\";
    WCHAR path[sizeof prefix / sizeof prefix[0] + pipe::kMaxNameUnits];
    ULONG n = 0;
    for (ULONG i = 0; prefix[i] != 0; ++i) path[n++] = prefix[i];
    for (ULONG i = 0; pipe::kDefaultName[i] != 0 && i < pipe::kMaxNameUnits; ++i)
        path[n++] = static_cast<WCHAR>(pipe::kDefaultName[i]);
    path[n] = 0;
    UNICODE_STRING name;
    name.Buffer = path;
    name.Length = static_cast<USHORT>(n * sizeof(WCHAR));
    name.MaximumLength = static_cast<USHORT>(name.Length + sizeof(WCHAR));
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE,
                               nullptr, nullptr);
    IO_STATUS_BLOCK io;
    // No synchronous-I/O option: reads and writes overlap on the one handle.
    return ZwCreateFile(pipe, GENERIC_READ | GENERIC_WRITE, &attributes, &io, nullptr,
                        FILE_ATTRIBUTE_NORMAL, 0, FILE_OPEN, FILE_NON_DIRECTORY_FILE, nullptr, 0);
}

// Reads exactly `length` bytes; STATUS_CANCELLED when the device stops.
NTSTATUS ReadExact(Device* d, HANDLE pipe, UCHAR* buffer, ULONG length) {
    ULONG done = 0;
    while (done < length) {
        IO_STATUS_BLOCK io;
        io.Status = STATUS_PENDING;
        io.Information = 0;
        LARGE_INTEGER offset = Relative(0);
        NTSTATUS s = ZwReadFile(pipe, d->readEvent, nullptr, nullptr, &io, buffer + done,
                                length - done, &offset, nullptr);
        if (s == STATUS_PENDING) {
            HANDLE events[2] = {d->readEvent, d->stopEvent};
            while (io.Status == STATUS_PENDING) {
                s = ZwWaitForMultipleObjects(2, events, WaitAny, FALSE, nullptr);
                if (s != STATUS_WAIT_0) {
                    // Stopping (or the wait broke): end the read, but only
                    // leave once the system is done with the buffer.
                    IO_STATUS_BLOCK cancel;
                    ZwCancelIoFile(pipe, &cancel);
                    while (io.Status == STATUS_PENDING)
                        ZwWaitForSingleObject(d->readEvent, FALSE, nullptr);
                    return STATUS_CANCELLED;
                }
            }
            s = io.Status;
        }
        if (!NT_SUCCESS(s)) return s;
        if (io.Information == 0 || io.Information > length - done) return STATUS_PIPE_BROKEN;
        done += static_cast<ULONG>(io.Information);
    }
    return STATUS_SUCCESS;
}

void Attach(Device* d, HANDLE pipe) {
    LockWriter(d);
    d->pipe = pipe;
    const UCHAR version = pipe::kProtocolVersion;
    NTSTATUS s = SendMessage(d, pipe::Hello, &version, 1);
    for (ULONG i = 0; NT_SUCCESS(s) && i < d->backlogCount; ++i)
        s = SendMessage(d, pipe::Note, d->backlog[i].text, d->backlog[i].length);
    if (NT_SUCCESS(s) && d->notesDropped > 0) {
        Note note{};
        note.Add("notes dropped while zelt-sim was away: ").Number(d->notesDropped);
        SendMessage(d, pipe::Note, note.text, note.length);
    }
    d->backlogCount = 0;
    d->notesDropped = 0;
    UnlockWriter(d);
}

void Detach(Device* d, HANDLE pipe) {
    LockWriter(d);
    d->pipe = nullptr;
    UnlockWriter(d);
    ZwClose(pipe);
}

// Serves one connection until it breaks or the device stops.
void Receive(Device* d, HANDLE pipe) {
    for (;;) {
        UCHAR header[pipe::kHeaderSize];
        if (!NT_SUCCESS(ReadExact(d, pipe, header, sizeof header))) return;
        const ULONG length = header[1] | (ULONG(header[2]) << 8);
        if (!pipe::Acceptable(header[0], length, true)) {
            Note note{};
            note.Add("refused a message of type ").Hex(header[0], 2).Add(" with ")
                .Number(length).Add(" bytes; link dropped");
            SendNote(d, note);
            return;
        }
        UCHAR payload[pipe::kMaxPayload];
        if (!NT_SUCCESS(ReadExact(d, pipe, payload, length))) return;
        DeliverReport(d, payload);
    }
}

void NTAPI IoThread(PVOID context) {
    Device* d = static_cast<Device*>(context);
    while (!Stopping(d)) {
        HANDLE pipe = nullptr;
        if (!NT_SUCCESS(OpenPipe(&pipe))) {
            PauseUnlessStopped(d, ReconnectPause);
            continue;
        }
        Attach(d, pipe);
        Receive(d, pipe);
        Detach(d, pipe);
        PauseUnlessStopped(d, ReconnectPause);
    }
    PsTerminateSystemThread(STATUS_SUCCESS);
}

void CloseHandleOnce(HANDLE& handle) {
    if (handle != nullptr) ZwClose(handle);
    handle = nullptr;
}

void StopIo(Device* d) {
    if (!d->started) return;
    d->started = false;
    ZwSetEvent(d->stopEvent, nullptr);
    LARGE_INTEGER timeout = Relative(StopTimeout);
    if (ZwWaitForSingleObject(d->thread, FALSE, &timeout) != STATUS_SUCCESS) {
        // The thread is stuck in the system; leave its events alone rather
        // than pull them from under it.
        CloseHandleOnce(d->thread);
        return;
    }
    CloseHandleOnce(d->thread);
    CloseHandleOnce(d->stopEvent);
    CloseHandleOnce(d->readEvent);
    CloseHandleOnce(d->writeEvent);
}

NTSTATUS StartIo(Device* d) {
    if (d->started) return STATUS_SUCCESS;
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, nullptr, OBJ_KERNEL_HANDLE, nullptr, nullptr);
    NTSTATUS s = ZwCreateEvent(&d->stopEvent, EVENT_ALL_ACCESS, &attributes, NotificationEvent,
                               FALSE);
    if (NT_SUCCESS(s))
        s = ZwCreateEvent(&d->readEvent, EVENT_ALL_ACCESS, &attributes, SynchronizationEvent,
                          FALSE);
    if (NT_SUCCESS(s))
        s = ZwCreateEvent(&d->writeEvent, EVENT_ALL_ACCESS, &attributes, SynchronizationEvent,
                          FALSE);
    if (NT_SUCCESS(s)) {
        KIRQL irql;
        KeAcquireSpinLock(&d->lock, &irql);
        d->removed = false;
        KeReleaseSpinLock(&d->lock, irql);
        s = PsCreateSystemThread(&d->thread, THREAD_ALL_ACCESS, &attributes, nullptr, nullptr,
                                 IoThread, d);
    }
    if (!NT_SUCCESS(s)) {
        CloseHandleOnce(d->stopEvent);
        CloseHandleOnce(d->readEvent);
        CloseHandleOnce(d->writeEvent);
        return s;
    }
    d->started = true;
    return STATUS_SUCCESS;
}

// ---- Requests of the class driver ---------------------------------------------

NTSTATUS CopyOut(PIRP irp, ULONG capacity, const void* data, ULONG length) {
    if (irp->UserBuffer == nullptr || capacity < length)
        return Complete(irp, STATUS_BUFFER_TOO_SMALL);
    RtlCopyMemory(irp->UserBuffer, data, length);
    return Complete(irp, STATUS_SUCCESS, length);
}

NTSTATUS GetString(Device* d, PIRP irp, PIO_STACK_LOCATION stack, ULONG capacity) {
    // The request's value itself, not a pointer to it: string ID in the low
    // 16 bits, language in the high 16.
    const ULONG value = static_cast<ULONG>(
        reinterpret_cast<ULONG_PTR>(stack->Parameters.DeviceIoControl.Type3InputBuffer));
    const ULONG id = value & 0xFFFF;
    const char16_t* text = nullptr;
    ULONG units = 0;
    if (id == 1 || id == StringManufacturer) {
        text = apparatus::Manufacturer.data();
        units = static_cast<ULONG>(apparatus::Manufacturer.size());
    } else if (id == 2 || id == StringProduct) {
        text = apparatus::Product.data();
        units = static_cast<ULONG>(apparatus::Product.size());
    } else if (id == 3 || id == StringSerialNumber) {
        text = SerialNumber;
        units = sizeof SerialNumber / sizeof SerialNumber[0] - 1;
    }
    Note note{};
    note.Add("string ").Number(id).Add(" asked (language ").Hex(value >> 16, 4).Add(", ")
        .Number(capacity).Add(" bytes)").Add(text ? "" : ": no such string");
    SendNote(d, note);
    if (text == nullptr) return Complete(irp, STATUS_INVALID_PARAMETER);

    const ULONG bytes = (units + 1) * sizeof(WCHAR);
    if (irp->UserBuffer == nullptr || capacity < bytes)
        return Complete(irp, STATUS_BUFFER_TOO_SMALL);
    auto* out = static_cast<WCHAR*>(irp->UserBuffer);
    for (ULONG i = 0; i < units; ++i) out[i] = static_cast<WCHAR>(text[i]);
    out[units] = 0;
    return Complete(irp, STATUS_SUCCESS, bytes);
}

// An output report from the program, to zelt-sim whole, ID first.  The class
// driver may hand the report with or without its ID byte; either way it goes
// out as the apparatus takes it.
NTSTATUS WriteReport(Device* d, PIRP irp) {
    const auto* packet = static_cast<const HidXferPacket*>(irp->UserBuffer);
    if (packet == nullptr || packet->reportBuffer == nullptr || packet->reportBufferLength == 0)
        return Complete(irp, STATUS_INVALID_PARAMETER);
    const ULONG length = packet->reportBufferLength;
    const UCHAR* data = packet->reportBuffer;
    const bool withId = data[0] == packet->reportId && length != pipe::kOutputReportLength - 1;
    UCHAR report[pipe::kOutputReportLength] = {};
    if (withId) {
        if (length > sizeof report) return Complete(irp, STATUS_INVALID_BUFFER_SIZE);
        RtlCopyMemory(report, data, length);
    } else {
        if (length > sizeof report - 1) return Complete(irp, STATUS_INVALID_BUFFER_SIZE);
        report[0] = packet->reportId;
        RtlCopyMemory(report + 1, data, length);
    }

    LockWriter(d);
    const bool describe = d->packetsNoted < NotedPackets;
    if (describe) ++d->packetsNoted;
    UnlockWriter(d);
    if (describe) {
        Note note{};
        note.Add("output packet: report ID ").Number(packet->reportId).Add(", ").Number(length)
            .Add(" bytes, first byte ").Hex(data[0], 2)
            .Add(withId ? " (the ID)" : " (data; ID added)");
        SendNote(d, note);
    }

    LockWriter(d);
    const NTSTATUS s = SendMessage(d, pipe::OutputReport, report, sizeof report);
    UnlockWriter(d);
    if (!NT_SUCCESS(s)) return Complete(irp, STATUS_DEVICE_NOT_CONNECTED);
    return Complete(irp, STATUS_SUCCESS, length);
}

NTSTATUS NTAPI DispatchInternal(PDEVICE_OBJECT object, PIRP irp) {
    Device* d = DeviceOf(object);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    const ULONG capacity = stack->Parameters.DeviceIoControl.OutputBufferLength;
    switch (stack->Parameters.DeviceIoControl.IoControlCode) {
    case IoctlGetDeviceAttributes: {
        HidDeviceAttributes attributes;
        RtlZeroMemory(&attributes, sizeof attributes);
        attributes.size = sizeof attributes;
        attributes.vendorId = apparatus::VendorId;
        attributes.productId = apparatus::ProductId;
        attributes.versionNumber = apparatus::VersionNumber;
        return CopyOut(irp, capacity, &attributes, sizeof attributes);
    }
    case IoctlGetDeviceDescriptor:
        return CopyOut(irp, capacity, &TheHidDescriptor, sizeof TheHidDescriptor);
    case IoctlGetReportDescriptor:
        return CopyOut(irp, capacity, apparatus::ReportDescriptor.data(),
                       static_cast<ULONG>(apparatus::ReportDescriptor.size()));
    case IoctlGetString:
        return GetString(d, irp, stack, capacity);
    case IoctlReadReport:
        return ReadReport(d, irp, capacity);
    case IoctlWriteReport:
    case IoctlSetOutputReport:
        return WriteReport(d, irp);
    case IoctlActivateDevice:
    case IoctlDeactivateDevice:
        return Complete(irp, STATUS_SUCCESS);
    default: {
        // Features and get-input-report: the apparatus has none to give.
        Note note{};
        note.Add("request ").Hex(stack->Parameters.DeviceIoControl.IoControlCode, 8)
            .Add(" not supported");
        SendNote(d, note);
        return Complete(irp, STATUS_NOT_SUPPORTED);
    }
    }
}

NTSTATUS NTAPI DispatchPnp(PDEVICE_OBJECT object, PIRP irp) {
    Device* d = DeviceOf(object);
    switch (IoGetCurrentIrpStackLocation(irp)->MinorFunction) {
    case IRP_MN_START_DEVICE: {
        const NTSTATUS s = StartIo(d);
        if (!NT_SUCCESS(s)) return Complete(irp, s);
        irp->IoStatus.Status = STATUS_SUCCESS;
        break;
    }
    case IRP_MN_SURPRISE_REMOVAL:
    case IRP_MN_REMOVE_DEVICE:
        StopIo(d);
        FailPendingReads(d);
        irp->IoStatus.Status = STATUS_SUCCESS;
        break;
    case IRP_MN_QUERY_REMOVE_DEVICE:
    case IRP_MN_CANCEL_REMOVE_DEVICE:
    case IRP_MN_QUERY_STOP_DEVICE:
    case IRP_MN_CANCEL_STOP_DEVICE:
    case IRP_MN_STOP_DEVICE:
        irp->IoStatus.Status = STATUS_SUCCESS;
        break;
    default:
        break;
    }
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(d->lower, irp);
}

NTSTATUS NTAPI DispatchPower(PDEVICE_OBJECT object, PIRP irp) {
    PoStartNextPowerIrp(irp);
    IoSkipCurrentIrpStackLocation(irp);
    return PoCallDriver(DeviceOf(object)->lower, irp);
}

NTSTATUS NTAPI AddDevice(PDRIVER_OBJECT, PDEVICE_OBJECT object) {
    auto* hid = static_cast<HidDeviceExtension*>(object->DeviceExtension);
    Device* d = DeviceOf(object);
    RtlZeroMemory(d, sizeof *d);
    d->lower = hid->nextDeviceObject;
    KeInitializeSpinLock(&d->lock);
    InitializeListHead(&d->pendingReads);
    KeInitializeMutex(&d->writer, 0);
    return STATUS_SUCCESS;
}

void NTAPI Unload(PDRIVER_OBJECT) {}

}  // namespace

extern "C" NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
    driver->MajorFunction[IRP_MJ_PNP] = DispatchPnp;
    driver->MajorFunction[IRP_MJ_POWER] = DispatchPower;
    driver->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = DispatchInternal;
    driver->DriverExtension->AddDevice = AddDevice;
    driver->DriverUnload = Unload;

    MinidriverRegistration registration;
    RtlZeroMemory(&registration, sizeof registration);
    registration.revision = HidRevision;
    registration.driverObject = driver;
    registration.registryPath = registryPath;
    registration.deviceExtensionSize = sizeof(Device);
    registration.devicesArePolled = FALSE;
    return HidRegisterMinidriver(&registration);
}
