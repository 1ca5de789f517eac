/*
 * Compares a record just seen with the rows kept under its number and decides whether to write
 * nothing, update one row or insert another. DecideRow passes over rows of other apparatuses with
 * SameApparatus and grades the rest with RelationOf. The functions only compute from their
 * arguments; writing is left to the caller.
 */
#include "journal/journal_identity.h"

unsigned MeasurementsTaken(const ArchiveRecord& record) {
    unsigned taken = 0;
    for (std::size_t k = 0; k < report::MeasurementCount; ++k)
        if (record.Measurement(k) != report::EmptyMarker) ++taken;
    return taken;
}

bool IsJournalable(const ArchiveRecord& record) {
    return record.TestNumber() != report::EmptyMarker && MeasurementsTaken(record) > 0;
}

RecordRelation RelationOf(const ArchiveRecord& kept, const ArchiveRecord& seen) {
    if (kept.bytes == seen.bytes) return RecordRelation::Same;
    if (kept.TestNumber() != seen.TestNumber() || kept.bytes[report::RecOffSetupA] != seen.bytes[report::RecOffSetupA] ||
        kept.bytes[report::RecOffSetupB] != seen.bytes[report::RecOffSetupB])
        return RecordRelation::Other;
    // Measurements are taken in order into empty places and never change.
    bool seenHasMore = false, keptHasMore = false;
    for (std::size_t k = 0; k < report::MeasurementCount; ++k) {
        const std::uint16_t a = kept.Measurement(k), b = seen.Measurement(k);
        if (a == b) continue;
        // Kept 410, empty against seen 410, 405 gives Continues, the reverse gives Earlier, and
        // 410 against 411 gives Other.
        if (a == report::EmptyMarker) seenHasMore = true;
        else if (b == report::EmptyMarker) keptHasMore = true;
        else return RecordRelation::Other;
    }
    // Each side holds a measurement the other lacks, so neither can be a later stage of the other.
    if (seenHasMore && keptHasMore) return RecordRelation::Other;
    return keptHasMore ? RecordRelation::Earlier : RecordRelation::Continues;
}

bool SameApparatus(const ApparatusIdentity& a, const ApparatusIdentity& b) {
    // One serial present and the other empty counts as different, even when the products match.
    if (!a.serial.empty() || !b.serial.empty()) return a.serial == b.serial;
    return a.product == b.product;
}

RowDecision DecideRow(const std::vector<KeptTest>& kept, const ApparatusIdentity& apparatus,
                      const ArchiveRecord& seen) {
    RowDecision decision;  // Insert unless a row of this apparatus takes it
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (!SameApparatus(kept[i].apparatus, apparatus)) continue;
        switch (RelationOf(kept[i].record, seen)) {
        case RecordRelation::Same:
        case RecordRelation::Earlier: return {RowDecision::Kind::Nothing, i};
        // The search goes on, so a later row may still replace this choice or end it with Nothing.
        case RecordRelation::Continues: decision = {RowDecision::Kind::Update, i}; break;
        case RecordRelation::Other: break;
        }
    }
    return decision;
}
