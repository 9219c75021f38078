/*
 * Turns the 16 stored bytes of a GPT type GUID into canonical upper-case text, and answers two
 * questions about that text: which listing rule applies to it and what name people know it by. The
 * text from gpt_guid_text is the key every other function takes, so each table here must hold
 * GUIDs in exactly that hyphenated upper-case form, or lookups will never match. classify_gpt_type
 * tests the unused type, then the Linux list, then the never-listed list, each by plain
 * comparison. gpt_type_name does a binary search, so kTypeNames must stay sorted by GUID text. All
 * tables are constexpr and shared read-only by every call.
 */
#include "volumes/gpt_types.h"

#include <algorithm>
#include <array>

namespace tarvik {

namespace {

// The Linux data type, and the root, /usr, home, srv, var and tmp types of the Discoverable
// Partitions list: volumes of these types hold a file system of Linux's own. (The extended boot
// loader type is left out: it holds FAT, and an ext volume there is found by its superblock.)
constexpr std::string_view kLinuxTypes[] = {
    "0FC63DAF-8483-4772-8E79-3D69D8477DE4",  // Linux file system data
    "933AC7E1-2EB4-4F13-B844-0E14E2AEF915",  // home
    "773F91EF-66D4-49B5-BD83-D683BF40AD16",  // a user's home
    "3B8F8425-20E0-4F3B-907F-1A25A76F98E8",  // srv
    "4D21B016-B534-45C2-A9FB-5C16E091FD2D",  // var
    "7EC6F557-3BC5-4ACA-B293-16EF5DF639D1",  // tmp
    // root, by architecture
    "4F68BCE3-E8CD-4DB1-96E7-FBCAF984B709",  // x86-64
    "44479540-F297-41B2-9AF7-D131D5F0458A",  // x86
    "B921B045-1DF0-41C3-AF44-4C6F280D3FAE",  // aarch64
    "69DAD710-2CE4-4E3C-B16C-21A1D49ABED3",  // arm
    "72EC70A6-CF74-40E6-BD49-4BDA08E8F224",  // riscv64
    "60D5A7FE-8E7D-435C-B714-3DD8162144E1",  // riscv32
    "6523F8AE-3EB1-4E2A-A05A-18B695AE656F",  // alpha
    "D27F46ED-2919-4CB8-BD25-9531F3C16534",  // arc
    "993D8D3D-F80E-4225-855A-9DAF8ED7EA97",  // ia64
    "77055800-792C-4F94-B39A-98C91B762BB6",  // loongarch64
    "37C58C8A-D913-4156-A25F-48B1B64E07F0",  // mips32 le
    "700BDA43-7A34-4507-B179-EEB93D7A7CA3",  // mips64 le
    "1DE3F1EF-FA98-47B5-8DCD-4A860A654D78",  // ppc
    "912ADE1D-A839-4913-8964-A10EEE08FBD2",  // ppc64
    "C31C45E6-3F39-412E-80FB-4809C4980599",  // ppc64le
    "08A7ACEA-624C-4A20-91E8-6E0FA67D23F9",  // s390
    "5EEAD9A9-FE09-4A1E-A1D7-520D00531306",  // s390x
    "C50CDD70-3862-4CC3-90E1-809A8C93EE2C",  // tile-gx
    // /usr, by architecture
    "8484680C-9521-48C6-9C11-B0720656F69E",  // x86-64
    "75250D76-8CC6-458E-BD66-BD47CC81A812",  // x86
    "B0E01050-EE5F-4390-949A-9101B17104E9",  // aarch64
    "7D0359A3-02B3-4F0A-865C-654403E70625",  // arm
    "BEAEC34B-8442-439B-A40B-984381ED097D",  // riscv64
    "B933FB22-5C3F-4F91-AF90-E2BB0FA50702",  // riscv32
    "E18CF08C-33EC-4C0D-8246-C6C6FB3DA024",  // alpha
    "7978A683-6316-4922-BBEE-38BFF5A2FECC",  // arc
    "4301D2A6-4E3B-4B2A-BB94-9E0B2C4225EA",  // ia64
    "E611C702-575C-4CBE-9A46-434FA0BF7E3F",  // loongarch64
    "0F4868E9-9952-4706-979F-3ED3A473E947",  // mips32 le
    "C97C1F32-BA06-40B4-9F22-236061B08AA8",  // mips64 le
    "7D14FEC5-CC71-415D-9D6C-06BF0B3C3EAF",  // ppc
    "2C9739E2-F068-46B3-9FD0-01C5A9AFBCCA",  // ppc64
    "15BB03AF-77E7-4D4A-B12B-C0D084F7491C",  // ppc64le
    "CD0F869B-D0FB-4CA0-B141-9EA87CC78D66",  // s390
    "8A4F5770-50AA-4ED3-874A-99B710DB6FEA",  // s390x
    "55497029-C7C1-44CC-AA39-815ED1558630",  // tile-gx
};

// Types whose contents are never an ext volume to list: swap, the EFI system partition (FAT),
// LVM physical volumes and RAID members (their volumes lie inside, behind their own metadata).
constexpr std::string_view kNeverListedTypes[] = {
    "0657FD6D-A4AB-43C4-84E5-0933C84B4F4F",  // Linux swap
    "C12A7328-F81F-11D2-BA4B-00A0C93EC93B",  // EFI system
    "E6D6D379-F507-44C2-A23C-238F2A3DF928",  // Linux LVM
    "A19D880F-05FC-4D3B-A006-743F0F84911E",  // Linux RAID
};

// classify_gpt_type compares against this before either list, so a match here returns Unused
// whatever the lists hold.
constexpr std::string_view kUnusedType = "00000000-0000-0000-0000-000000000000";

// One row of the name table; both views point into string literals, so the returned name stays
// valid for the whole program.
struct TypeName {
  // Compared exactly, byte for byte, with the text gpt_guid_text builds: a lower-case or
  // unhyphenated entry would never be found, and it also decides the row's place in the sort order
  // the lookup needs.
  std::string_view guid;
  // The display text returned as is; it is never parsed or compared.
  std::string_view name;
};

// The names people know the types by, as the partitioning tools of Debian print them; sorted by
// GUID text.
constexpr TypeName kTypeNames[] = {
    {"024DEE41-33E7-11D3-9D69-0008C781F39F", "MBR partition scheme"},
    {"0394EF8B-237E-11E1-B4B3-E89A8F7FC3A7", "MidnightBSD UFS"},
    {"0657FD6D-A4AB-43C4-84E5-0933C84B4F4F", "Linux swap"},
    {"08A7ACEA-624C-4A20-91E8-6E0FA67D23F9", "Linux root (S390)"},
    {"0B888863-D7F8-4D9E-9766-239FCE4D58AF", "Linux /usr verity sign. (PPC64)"},
    {"0F4868E9-9952-4706-979F-3ED3A473E947", "Linux /usr (MIPS-32 LE)"},
    {"0FC63DAF-8483-4772-8E79-3D69D8477DE4", "Linux filesystem"},
    {"143A70BA-CBD3-4F06-919F-6C05683A78BC", "Linux root verity sign. (ARC)"},
    {"15BB03AF-77E7-4D4A-B12B-C0D084F7491C", "Linux /usr (PPC64LE)"},
    {"16B417F8-3E06-4F57-8DD2-9B5232F41AA6", "Linux root verity (MIPS-64 LE)"},
    {"17440E4F-A8D0-467F-A46E-3912AE6EF2C5", "Linux /usr verity sign. (S390)"},
    {"1B31B5AA-ADD9-463A-B2ED-BD467FC857E7", "Linux root verity sign. (PPC)"},
    {"1DE3F1EF-FA98-47B5-8DCD-4A860A654D78", "Linux root (PPC)"},
    {"21686148-6449-6E6F-744E-656564454649", "BIOS boot"},
    {"24B2D975-0F97-4521-AFA1-CD531E421B8D", "Linux root verity (ARC)"},
    {"2C7357ED-EBD2-46D9-AEC1-23D437EC2BF5", "Linux root verity (x86-64)"},
    {"2C9739E2-F068-46B3-9FD0-01C5A9AFBCCA", "Linux /usr (PPC64)"},
    {"2DB519C4-B10F-11DC-B99B-0019D1879648", "NetBSD concatenated"},
    {"2DB519EC-B10F-11DC-B99B-0019D1879648", "NetBSD encrypted"},
    {"2E0A753D-9E48-43B0-8337-B15192CB1B5E", "ChromeOS reserved"},
    {"2E54B353-1271-4842-806F-E436D6AF6985", "HiFive BBL"},
    {"2FB4BF56-07FA-42DA-8132-6B139F2026AE", "Linux /usr verity (TILE-Gx)"},
    {"31741CC4-1A2A-4111-A581-E00B447D2D06", "Linux /usr verity (S390X)"},
    {"3482388E-4254-435A-A241-766A065F9960", "Linux root verity sign. (S390)"},
    {"37AFFC90-EF7D-4E96-91C3-2D7AE055B174", "IBM General Parallel Fs"},
    {"37C58C8A-D913-4156-A25F-48B1B64E07F0", "Linux root (MIPS-32 LE)"},
    {"381CFCCC-7288-11E0-92EE-000C2911D0B2", "VMware Virtual SAN"},
    {"3A112A75-8729-4380-B4CF-764D79934448", "Linux root verity sign. (RISC-V-32)"},
    {"3B8F8425-20E0-4F3B-907F-1A25A76F98E8", "Linux server data"},
    {"3C3D61FE-B5F3-414D-BB71-8739A694A4EF", "Linux /usr verity (MIPS-64 LE)"},
    {"3CB8E202-3B7E-47DD-8A3C-7FF2A13CFCEC", "ChromeOS root fs"},
    {"3E23CA0B-A4BC-4B4E-8087-5AB6A26AA8A9", "Linux /usr verity sign. (MIPS-32 LE)"},
    {"3F324816-667B-46AE-86EE-9B0C0C6C11B4", "Linux /usr verity sign. (S390X)"},
    {"41092B05-9FC8-4523-994F-2DEF0408B176", "Linux root verity sign. (x86-64)"},
    {"42465331-3BA3-10F1-802A-4861696B7521", "Haiku BFS"},
    {"426F6F74-0000-11AA-AA11-00306543ECAC", "Apple boot"},
    {"42B0455F-EB11-491D-98D3-56145BA9D037", "Linux root verity sign. (ARM)"},
    {"4301D2A6-4E3B-4B2A-BB94-9E0B2C4225EA", "Linux /usr (IA-64)"},
    {"44479540-F297-41B2-9AF7-D131D5F0458A", "Linux root (x86)"},
    {"45B0969E-9B03-4F30-B4C6-5EC00CEFF106", "Ceph Encrypted Journal"},
    {"45B0969E-9B03-4F30-B4C6-B4B80CEFF106", "Ceph Journal"},
    {"46B98D8D-B55C-4E8F-AAB3-37FCA7F80752", "Linux /usr verity (MIPS-32 LE)"},
    {"48465300-0000-11AA-AA11-00306543ECAC", "Apple HFS/HFS+"},
    {"49F48D32-B10E-11DC-B99B-0019D1879648", "NetBSD swap"},
    {"49F48D5A-B10E-11DC-B99B-0019D1879648", "NetBSD FFS"},
    {"49F48D82-B10E-11DC-B99B-0019D1879648", "NetBSD LFS"},
    {"49F48DAA-B10E-11DC-B99B-0019D1879648", "NetBSD RAID"},
    {"4C616265-6C00-11AA-AA11-00306543ECAC", "Apple label"},
    {"4D21B016-B534-45C2-A9FB-5C16E091FD2D", "Linux variable data"},
    {"4EDE75E2-6CCC-4CC8-B9C7-70334B087510", "Linux /usr verity sign. (TILE-Gx)"},
    {"4F68BCE3-E8CD-4DB1-96E7-FBCAF984B709", "Linux root (x86-64)"},
    {"4FBD7E29-9D25-41B8-AFD0-062C0CEFF05D", "Ceph OSD"},
    {"4FBD7E29-9D25-41B8-AFD0-5EC00CEFF05D", "Ceph crypt OSD"},
    {"516E7CB4-6ECF-11D6-8FF8-00022D09712B", "FreeBSD data"},
    {"516E7CB5-6ECF-11D6-8FF8-00022D09712B", "FreeBSD swap"},
    {"516E7CB6-6ECF-11D6-8FF8-00022D09712B", "FreeBSD UFS"},
    {"516E7CB8-6ECF-11D6-8FF8-00022D09712B", "FreeBSD Vinum"},
    {"516E7CBA-6ECF-11D6-8FF8-00022D09712B", "FreeBSD ZFS"},
    {"52414944-0000-11AA-AA11-00306543ECAC", "Apple RAID"},
    {"52414944-5F4F-11AA-AA11-00306543ECAC", "Apple RAID offline"},
    {"52637672-7900-11AA-AA11-00306543ECAC", "Apple Silicon recovery"},
    {"5265636F-7665-11AA-AA11-00306543ECAC", "Apple TV recovery"},
    {"53746F72-6167-11AA-AA11-00306543ECAC", "Apple Core storage"},
    {"55465300-0000-11AA-AA11-00306543ECAC", "Apple UFS"},
    {"55497029-C7C1-44CC-AA39-815ED1558630", "Linux /usr (TILE-Gx)"},
    {"5808C8AA-7E8F-42E0-85D2-E1E90434CFB3", "Microsoft LDM metadata"},
    {"5996FC05-109C-48DE-808B-23FA0830B676", "Linux root verity sign. (x86)"},
    {"5AFB67EB-ECC8-4F85-AE8E-AC1E7C50E7D0", "Linux root verity sign. (LoongArch-64)"},
    {"5B193300-FC78-40CD-8002-E86C45580B47", "HiFive FSBL"},
    {"5C6E1C76-076A-457A-A0FE-F3B4CD21CE6E", "Linux /usr verity sign. (Alpha)"},
    {"5EEAD9A9-FE09-4A1E-A1D7-520D00531306", "Linux root (S390X)"},
    {"60D5A7FE-8E7D-435C-B714-3DD8162144E1", "Linux root (RISC-V-32)"},
    {"6523F8AE-3EB1-4E2A-A05A-18B695AE656F", "Linux root (Alpha)"},
    {"6828311A-BA55-42A4-BCDE-A89BB5EDECAE", "Marvell Armada 3700 Boot partition"},
    {"69646961-6700-11AA-AA11-00306543ECAC", "Apple Silicon boot"},
    {"69DAD710-2CE4-4E3C-B16C-21A1D49ABED3", "Linux root (ARM)"},
    {"6A491E03-3BE7-4545-8E38-83320E0EA880", "Linux /usr verity (IA-64)"},
    {"6A82CB45-1DD2-11B2-99A6-080020736631", "Solaris boot"},
    {"6A85CF4D-1DD2-11B2-99A6-080020736631", "Solaris root"},
    {"6A87C46F-1DD2-11B2-99A6-080020736631", "Solaris swap"},
    {"6A898CC3-1DD2-11B2-99A6-080020736631", "Solaris /usr & Apple ZFS"},
    {"6A8B642B-1DD2-11B2-99A6-080020736631", "Solaris backup"},
    {"6A8D2AC7-1DD2-11B2-99A6-080020736631", "Solaris reserved 5"},
    {"6A8EF2E9-1DD2-11B2-99A6-080020736631", "Solaris /var"},
    {"6A90BA39-1DD2-11B2-99A6-080020736631", "Solaris /home"},
    {"6A9283A5-1DD2-11B2-99A6-080020736631", "Solaris alternate sector"},
    {"6A945A3B-1DD2-11B2-99A6-080020736631", "Solaris reserved 1"},
    {"6A96237F-1DD2-11B2-99A6-080020736631", "Solaris reserved 4"},
    {"6A9630D1-1DD2-11B2-99A6-080020736631", "Solaris reserved 2"},
    {"6A980767-1DD2-11B2-99A6-080020736631", "Solaris reserved 3"},
    {"6DB69DE6-29F4-4758-A7A5-962190F00CE3", "Linux root verity sign. (ARM-64)"},
    {"6E11A4E7-FBCA-4DED-B9E9-E1A512BB664E", "Linux /usr verity (ARM-64)"},
    {"7007891D-D371-4A80-86A4-5CB875B9302E", "Linux /usr verity sign. (PPC)"},
    {"700BDA43-7A34-4507-B179-EEB93D7A7CA3", "Linux root (MIPS-64 LE)"},
    {"72EC70A6-CF74-40E6-BD49-4BDA08E8F224", "Linux root (RISC-V-64)"},
    {"7386CDF2-203C-47A9-A498-F2ECCE45A2D6", "Linux root verity (ARM)"},
    {"7412F7D5-A156-4B13-81DC-867174929325", "ONIE boot"},
    {"75250D76-8CC6-458E-BD66-BD47CC81A812", "Linux /usr (x86)"},
    {"75894C1E-3AEB-11D3-B7C1-7B03A0000000", "HP-UX data"},
    {"77055800-792C-4F94-B39A-98C91B762BB6", "Linux root (LoongArch-64)"},
    {"77719A0C-A4A0-11E3-A47E-000C29745A24", "VMware Virsto"},
    {"77FF5F63-E7B6-4633-ACF4-1565B864C0E6", "Linux /usr verity (x86-64)"},
    {"7978A683-6316-4922-BBEE-38BFF5A2FECC", "Linux /usr (ARC)"},
    {"7AC63B47-B25C-463B-8DF8-B4A94E6C90E1", "Linux root verity (S390)"},
    {"7C3457EF-0000-11AA-AA11-00306543ECAC", "Apple APFS"},
    {"7D0359A3-02B3-4F0A-865C-654403E70625", "Linux /usr (ARM)"},
    {"7D14FEC5-CC71-415D-9D6C-06BF0B3C3EAF", "Linux /usr (PPC)"},
    {"7EC6F557-3BC5-4ACA-B293-16EF5DF639D1", "Linux temporary data"},
    {"824CC7A0-36A8-11E3-890A-952519AD3F61", "OpenBSD data"},
    {"83BD6B9D-7F41-11DC-BE0B-001560B84F0F", "FreeBSD boot"},
    {"8484680C-9521-48C6-9C11-B0720656F69E", "Linux /usr (x86-64)"},
    {"85D5E45A-237C-11E1-B4B3-E89A8F7FC3A7", "MidnightBSD data"},
    {"85D5E45B-237C-11E1-B4B3-E89A8F7FC3A7", "MidnightBSD swap"},
    {"85D5E45C-237C-11E1-B4B3-E89A8F7FC3A7", "MidnightBSD Vinum"},
    {"85D5E45D-237C-11E1-B4B3-E89A8F7FC3A7", "MidnightBSD ZFS"},
    {"85D5E45E-237C-11E1-B4B3-E89A8F7FC3A7", "MidnightBSD boot"},
    {"86ED10D5-B607-45BB-8957-D350F23D0571", "Linux root verity (IA-64)"},
    {"89C57F98-2FE5-4DC0-89C1-5EC00CEFF2BE", "Ceph crypt disk in creation"},
    {"89C57F98-2FE5-4DC0-89C1-F3AD0CEFF2BE", "Ceph disk in creation"},
    {"8A4F5770-50AA-4ED3-874A-99B710DB6FEA", "Linux /usr (S390X)"},
    {"8CCE0D25-C0D0-4A44-BD87-46331BF1DF67", "Linux /usr verity (Alpha)"},
    {"8DA63339-0007-60C0-C436-083AC8230908", "Linux reserved"},
    {"8DE58BC2-2A43-460D-B14E-A76E4A17B47F", "Linux /usr verity sign. (IA-64)"},
    {"8F1056BE-9B05-47C4-81D6-BE53128E5B54", "Linux /usr verity (RISC-V-64)"},
    {"8F461B0D-14EE-4E81-9AA9-049B6FB97ABD", "Linux /usr verity (x86)"},
    {"904E58EF-5C65-4A31-9C57-6AF5FC7C5DE7", "Linux root verity sign. (MIPS-64 LE)"},
    {"906BD944-4589-4AAE-A4E4-DD983917446A", "Linux root verity (PPC64LE)"},
    {"912ADE1D-A839-4913-8964-A10EEE08FBD2", "Linux root (PPC64)"},
    {"9198EFFC-31C0-11DB-8F78-000C2911D1B8", "VMware Reserved"},
    {"9225A9A3-3C19-4D89-B4F6-EEFF88F17631", "Linux root verity (PPC64)"},
    {"933AC7E1-2EB4-4F13-B844-0E14E2AEF915", "Linux home"},
    {"94F9A9A1-9971-427A-A400-50CB297F0F35", "Linux /usr verity sign. (ARC)"},
    {"966061EC-28E4-4B2E-B4A5-1F0A825A1D84", "Linux root verity (TILE-Gx)"},
    {"974A71C0-DE41-43C3-BE5D-5C5CCD1AD2C0", "Linux /usr verity sign. (x86)"},
    {"98CFE649-1588-46DC-B2F0-ADD147424925", "Linux root verity (PPC)"},
    {"993D8D3D-F80E-4225-855A-9DAF8ED7EA97", "Linux root (IA-64)"},
    {"9D275380-40AD-11DB-BF97-000C2911D1B8", "VMware Diagnostic"},
    {"9E1A2D38-C612-4316-AA26-8B49521E5A8B", "PowerPC PReP boot"},
    {"A19D880F-05FC-4D3B-A006-743F0F84911E", "Linux RAID"},
    {"AA31E02A-400F-11DB-9590-000C2911D1B8", "VMware VMFS"},
    {"AE0253BE-1167-4007-AC68-43926C14C5DE", "Linux root verity (RISC-V-32)"},
    {"AF9B60A0-1431-4F62-BC68-3311714A69AD", "Microsoft LDM data"},
    {"B024F315-D330-444C-8461-44BBDE524E99", "Linux /usr verity sign. (LoongArch-64)"},
    {"B0E01050-EE5F-4390-949A-9101B17104E9", "Linux /usr (ARM-64)"},
    {"B325BFBE-C7BE-4AB8-8357-139E652D2F6B", "Linux root verity (S390X)"},
    {"B3671439-97B0-4A53-90F7-2D5A8F3AD47B", "Linux root verity sign. (TILE-Gx)"},
    {"B663C618-E7BC-4D6D-90AA-11B756BB1797", "Linux /usr verity (S390)"},
    {"B6ED5582-440B-4209-B8DA-5FF7C419EA3D", "Linux root verity (RISC-V-64)"},
    {"B921B045-1DF0-41C3-AF44-4C6F280D3FAE", "Linux root (ARM-64)"},
    {"B933FB22-5C3F-4F91-AF90-E2BB0FA50702", "Linux /usr (RISC-V-32)"},
    {"BC13C2FF-59E6-4262-A352-B275FD6F7172", "Linux extended boot"},
    {"BDB528A5-A259-475F-A87D-DA53FA736A07", "Linux /usr verity (PPC64)"},
    {"BEAEC34B-8442-439B-A40B-984381ED097D", "Linux /usr (RISC-V-64)"},
    {"BFBFAFE7-A34F-448A-9A5B-6213EB736C22", "Lenovo boot partition"},
    {"C12A7328-F81F-11D2-BA4B-00A0C93EC93B", "EFI System"},
    {"C215D751-7BCD-4649-BE90-6627490A4C05", "Linux /usr verity (ARM)"},
    {"C23CE4FF-44BD-4B00-B2D4-B41B3419E02A", "Linux /usr verity sign. (ARM-64)"},
    {"C31C45E6-3F39-412E-80FB-4809C4980599", "Linux root (PPC64LE)"},
    {"C3836A13-3137-45BA-B583-B16C50FE5EB4", "Linux /usr verity sign. (RISC-V-32)"},
    {"C50CDD70-3862-4CC3-90E1-809A8C93EE2C", "Linux root (TILE-Gx)"},
    {"C80187A5-73A3-491A-901A-017C3FA953E9", "Linux root verity sign. (S390X)"},
    {"C8BFBD1E-268E-4521-8BBA-BF314C399557", "Linux /usr verity sign. (PPC64LE)"},
    {"C91818F9-8025-47AF-89D2-F030D7000C2C", "Plan 9 partition"},
    {"C919CC1F-4456-4EFF-918C-F75E94525CA5", "Linux root verity sign. (MIPS-32 LE)"},
    {"C97C1F32-BA06-40B4-9F22-236061B08AA8", "Linux /usr (MIPS-64 LE)"},
    {"CB1EE4E3-8CD0-4136-A0A4-AA61A32E8730", "Linux /usr verity (RISC-V-32)"},
    {"CD0F869B-D0FB-4CA0-B141-9EA87CC78D66", "Linux /usr (S390)"},
    {"CEF5A9AD-73BC-4601-89F3-CDEEEEE321A1", "QNX6 file system"},
    {"D13C5D3B-B5D1-422A-B29F-9454FDC89D76", "Linux root verity (x86)"},
    {"D27F46ED-2919-4CB8-BD25-9531F3C16534", "Linux root (ARC)"},
    {"D2F9000A-7A18-453F-B5CD-4D32F77A7B32", "Linux /usr verity sign. (RISC-V-64)"},
    {"D3BFE2DE-3DAF-11DF-BA40-E3A556D89593", "Intel Fast Flash"},
    {"D46495B7-A053-414F-80F7-700C99921EF8", "Linux root verity sign. (Alpha)"},
    {"D4A236E7-E873-4C07-BF1D-BF6CF7F1C3C6", "Linux root verity sign. (PPC64LE)"},
    {"D4E6E2CD-4469-46F3-B5CB-1BFF57AFC149", "ONIE config"},
    {"D7D150D2-2A04-4A33-8F12-16651205FF7B", "Linux root verity (MIPS-32 LE)"},
    {"D7FF812F-37D1-4902-A810-D76BA57B975A", "Linux /usr verity sign. (ARM)"},
    {"DE94BBA4-06D1-4D40-A16A-BFD50179D6AC", "Windows recovery environment"},
    {"DF3300CE-D69F-4C92-978C-9BFB0F38D820", "Linux root verity (ARM-64)"},
    {"DF765D00-270E-49E5-BC75-F47BB2118B09", "Linux /usr verity (PPC)"},
    {"E18CF08C-33EC-4C0D-8246-C6C6FB3DA024", "Linux /usr (Alpha)"},
    {"E2A1E728-32E3-11D6-A682-7B03A0000000", "HP-UX service"},
    {"E3C9E316-0B5C-4DB8-817D-F92DF00215AE", "Microsoft reserved"},
    {"E611C702-575C-4CBE-9A46-434FA0BF7E3F", "Linux /usr (LoongArch-64)"},
    {"E6D6D379-F507-44C2-A23C-238F2A3DF928", "Linux LVM"},
    {"E75CAF8F-F680-4CEE-AFA3-B001E56EFC2D", "Microsoft Storage Spaces"},
    {"E7BB33FB-06CF-4E81-8273-E543B413E2E2", "Linux /usr verity sign. (x86-64)"},
    {"E98B36EE-32BA-4882-9B12-0CE14655F46A", "Linux root verity sign. (IA-64)"},
    {"EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", "Microsoft basic data"},
    {"EE2B9983-21E8-4153-86D9-B6901A54D1CE", "Linux /usr verity (PPC64LE)"},
    {"EFE0F087-EA8D-4469-821A-4C2A96A8386A", "Linux root verity sign. (RISC-V-64)"},
    {"F2C2C7EE-ADCC-4351-B5C6-EE9816B66E16", "Linux /usr verity sign. (MIPS-64 LE)"},
    {"F3393B22-E9AF-4613-A948-9D3BFBD0C535", "Linux root verity (LoongArch-64)"},
    {"F4019732-066E-4E12-8273-346C5641494F", "Sony boot partition"},
    {"F46B2C26-59AE-48F0-9106-C50ED47F673D", "Linux /usr verity (LoongArch-64)"},
    {"F5E2C20C-45B2-4FFA-BCE9-2A60737E1AAF", "Linux root verity sign. (PPC64)"},
    {"FC56D9E9-E6E5-4C06-BE32-E74407CE09A5", "Linux root verity (Alpha)"},
    {"FCA0598C-D880-4591-8C16-4EDA05C7347C", "Linux /usr verity (ARC)"},
    {"FE3A2A5D-4F32-41A7-B725-ACCC3285A309", "ChromeOS kernel"},
};

// A linear search with exact, case-sensitive comparison. The lists are short (42 Linux types and 4
// never-listed types), so no sorting is needed, and new entries may go anywhere in either list.
bool contains(std::span<const std::string_view> list, std::string_view guid_text) {
  // The constexpr arrays convert to the span parameter, so the same helper serves both lists.
  return std::find(list.begin(), list.end(), guid_text) != list.end();
}

}  // namespace

// Walks the 16 output positions and uses kOrder to pick which stored byte goes at each, so the
// first three fields come out byte-reversed and the last eight bytes in stored order. Example:
// stored bytes AF 3D C6 0F 83 84 72 47 8E 79 3D 69 D8 47 7D E4 give
// "0FC63DAF-8483-4772-8E79-3D69D8477DE4". The result is always 36 characters.
std::string gpt_guid_text(std::span<const std::uint8_t> guid) {
  // Upper-case digits, because every table entry is written in upper case and the comparisons are
  // exact.
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // Byte order of the text: the three little-endian fields reversed, then the rest as stored.
  static constexpr std::array<std::size_t, kGuidLength> kOrder = {3, 2, 1,  0,  5,  4,  7,  6,
                                                                  8, 9, 10, 11, 12, 13, 14, 15};
  // Built up by appending; at most 36 characters, so the string grows only a few times.
  std::string text;
  for (std::size_t i = 0; i < kGuidLength; ++i) {
    // Hyphens go in before output positions 4, 6, 8 and 10, which gives the 8-4-4-4-12 digit
    // groups.
    if (i == 4 || i == 6 || i == 8 || i == 10) {
      text += '-';
    }
    // A span shorter than 16 bytes reads its missing positions as 0 instead of reading past its
    // end. Bytes beyond the 16th are never read, so a caller may pass a whole entry's bytes as
    // long as the GUID comes first.
    const std::uint8_t byte = kOrder[i] < guid.size() ? guid[kOrder[i]] : 0;
    // High nibble first, then low, so each byte becomes two digits in reading order (0x0F gives
    // "0F").
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  // Returned by value; the caller owns it and can pass it on as a string_view to the two lookups
  // below.
  return text;
}

// Takes the text gpt_guid_text produces. The order of the tests decides between overlapping
// entries: a GUID placed in both lists would count as Linux, because the Linux list is searched
// first.
GptTypeClass classify_gpt_type(std::string_view guid_text) {
  if (guid_text == kUnusedType) {
    return GptTypeClass::Unused;
  }
  // The Linux list holds the Linux data type and the root, /usr, home, srv, var and tmp types, so
  // these are listed whatever their first sectors hold.
  if (contains(kLinuxTypes, guid_text)) {
    return GptTypeClass::Linux;
  }
  // Swap, EFI system, LVM and RAID types are classed here and so are never listed as ext volumes
  // of their own.
  if (contains(kNeverListedTypes, guid_text)) {
    return GptTypeClass::NeverListed;
  }
  // The fallback for everything else, including any text not in canonical upper-case form: such a
  // type is listed only if an ext superblock is found in it.
  return GptTypeClass::Other;
}

// std::lower_bound, with a comparator on the guid field alone, finds the first row whose GUID text
// is not less than the given text. The search is only correct while kTypeNames stays sorted
// ascending under std::string_view ordering; a row out of place can make that row or its
// neighbours impossible to find.
std::string_view gpt_type_name(std::string_view guid_text) {
  // Searches the whole name table; it runs the same way for any text, so empty or malformed input
  // simply finds no match.
  const auto found = std::lower_bound(
      std::begin(kTypeNames), std::end(kTypeNames), guid_text,
      [](const TypeName& type, std::string_view guid) { return type.guid < guid; });
  // Both tests are needed, because lower_bound returns the next larger row when the text is
  // absent. For example, text that falls between "0FC63DAF-…" and "143A70BA-…" lands on the
  // "143A70BA" row, fails the equality test and yields an empty view. Text past the last row
  // yields the end iterator, which is never dereferenced.
  return found != std::end(kTypeNames) && found->guid == guid_text ? found->name
                                                                   : std::string_view();
}

}  // namespace tarvik
