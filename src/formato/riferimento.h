// The reference file's layout, as the practice program reads it and the tools write it: fixed
// records, record k at byte k * lun_record from the start, record 0 never chosen. A group starts
// at the first byte of one of the first campi_per_record fields of lun_campo bytes (byte 0, 16,
// 32 or 48) and ends at a space, after the group's length or at the end of the record.
#pragma once

namespace formato {

constexpr int lun_record = 80;
constexpr int lun_campo = 16;
constexpr int campi_per_record = 4;
static_assert(campi_per_record * lun_campo <= lun_record);

}  // namespace formato
