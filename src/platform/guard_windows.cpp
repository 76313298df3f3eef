#include "platform/files_windows.h"

#include <windows.h>

#include <cstring>
#include <utility>
#include <vector>

namespace mirvalet::platform {

namespace {

// NT SERVICE\TrustedInstaller, which owns a default C:\ and the system's folders.
bool isTrustedInstaller(PSID sid) {
  static constexpr DWORD kSub[] = {80, 956008885, 3418522649, 1831038044, 1853292631, 2271478464};
  const SID_IDENTIFIER_AUTHORITY* authority = GetSidIdentifierAuthority(sid);
  const SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  if (*GetSidSubAuthorityCount(sid) != 6 || std::memcmp(authority, &nt, sizeof nt) != 0) return false;
  for (DWORD i = 0; i < 6; ++i) {
    if (*GetSidSubAuthority(sid, i) != kSub[i]) return false;
  }
  return true;
}

// The Domain Admins of the domain `user` belongs to: the user's SID with its
// last part (the account) replaced by 512.
bool isUsersDomainAdmins(PSID sid, PSID user) {
  const UCHAR count = *GetSidSubAuthorityCount(user);
  if (count != *GetSidSubAuthorityCount(sid) || count < 2 || *GetSidSubAuthority(user, 0) != 21) return false;
  if (*GetSidSubAuthority(sid, count - 1) != DOMAIN_GROUP_RID_ADMINS) return false;
  if (std::memcmp(GetSidIdentifierAuthority(sid), GetSidIdentifierAuthority(user), sizeof(SID_IDENTIFIER_AUTHORITY)) != 0) {
    return false;
  }
  for (UCHAR i = 0; i + 1 < count; ++i) {
    if (*GetSidSubAuthority(sid, i) != *GetSidSubAuthority(user, i)) return false;
  }
  return true;
}

// The rights that `reach` forbids to untrusted accounts.
ACCESS_MASK forbidden(Reach reach) {
  constexpr ACCESS_MASK kSwap = DELETE | FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER;
  constexpr ACCESS_MASK kAdd = FILE_WRITE_DATA | FILE_APPEND_DATA;  // = FILE_ADD_FILE, FILE_ADD_SUBDIRECTORY
  return reach == Reach::kOwn ? kSwap | kAdd : kSwap;
}

// An ACE's rights with the generic ones mapped as the file system maps them.
ACCESS_MASK mapped(ACCESS_MASK mask) {
  GENERIC_MAPPING files = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
  MapGenericMask(&mask, &files);
  return mask;
}

bool grantsNothingHere(PSID sid) {
  return IsWellKnownSid(sid, WinCreatorOwnerSid) || IsWellKnownSid(sid, WinCreatorGroupSid);
}

}  // namespace

bool trustedAccount(PSID sid, PSID user) {
  if (sid == nullptr || !IsValidSid(sid)) return false;
  if (IsWellKnownSid(sid, WinLocalSystemSid) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
      isTrustedInstaller(sid)) {
    return true;
  }
  if (user == nullptr || !IsValidSid(user)) return false;
  return EqualSid(sid, user) || isUsersDomainAdmins(sid, user);
}

Guard guardOf(PSECURITY_DESCRIPTOR descriptor, PSID user, Reach reach, bool askOwner) {
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  if (!GetSecurityDescriptorOwner(descriptor, &owner, &defaulted)) owner = nullptr;
  const bool ownerTrusted = owner != nullptr && trustedAccount(owner, user);
  if (askOwner && owner != nullptr && IsValidSid(owner) && !ownerTrusted) return Guard::kOtherOwner;

  BOOL present = FALSE;
  PACL dacl = nullptr;
  if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted)) return Guard::kOpen;
  if (!present || dacl == nullptr) return Guard::kOpen;  // no list: everyone may do everything

  const ACCESS_MASK bad = forbidden(reach);
  ACCESS_MASK deniedToAll = 0;
  std::vector<std::pair<PSID, ACCESS_MASK>> denied;  // plain denies of one account
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* raw = nullptr;
    if (!GetAce(dacl, i, &raw)) return Guard::kOpen;
    const auto* header = static_cast<const ACE_HEADER*>(raw);
    if ((header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
    // The allowed and denied kinds, callbacks included, share this layout.
    auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(raw);
    PSID sid = &ace->SidStart;
    if (!IsValidSid(sid)) return Guard::kOpen;
    const ACCESS_MASK mask = mapped(ace->Mask);
    switch (header->AceType) {
      case ACCESS_DENIED_ACE_TYPE:
        if (IsWellKnownSid(sid, WinWorldSid)) deniedToAll |= mask;
        else denied.emplace_back(sid, mask);
        break;
      case ACCESS_ALLOWED_ACE_TYPE:
      case ACCESS_ALLOWED_CALLBACK_ACE_TYPE: {
        if (grantsNothingHere(sid) || trustedAccount(sid, user)) break;
        if (IsWellKnownSid(sid, WinCreatorOwnerRightsSid) && ownerTrusted) break;
        ACCESS_MASK granted = mask & ~deniedToAll;
        for (const auto& [who, rights] : denied) {
          if (EqualSid(who, sid)) granted &= ~rights;
        }
        if ((granted & bad) != 0) return Guard::kOpen;
        break;
      }
      default:  // conditional denies and other kinds: no grant, and not relied on
        break;
    }
  }
  return Guard::kClosed;
}

}  // namespace mirvalet::platform
