#pragma once
// Keys and signatures made once by the minisign tool itself (minisign -G -W; -S signs prehashed,
// -S -l the plain kind), kept as text so that the check is also tested where minisign does not run
// (the Windows build under Wine). Key A signed kContent twice with the trusted comment "approved for
// line 3"; key B signed it once with minisign's default comment.

namespace vantor::testing::minisign_made {

inline const char* kPublicKeyA =
    "untrusted comment: minisign public key 88420FAEE5FB4E23\n"
    "RWQjTvvlrg9CiBU7E1aKV56XN5ZbQgfW3NZIO8JXVcqeE1GjqkvFwbNA\n";
inline const char* kPublicKeyB =
    "untrusted comment: minisign public key 661FC312D1C74552\n"
    "RWRSRcfREsMfZsAJJVhKQQpU6fUcl8GDpHA15KG7DWJkv6SJs3hYZPYJ\n";
inline const char* kContent =
    "S00F000068656C6C6F202020202000003C\n"
    "firmware bytes 0123456789\n";
inline const char* kPrehashedByA =
    "untrusted comment: signature from minisign secret key\n"
    "RUQjTvvlrg9CiLRyRepvao1WLlt4kgFu2bUKsDE6cY00RBahgULOU1vGbfW8sRQMZhAkHJL+gz+xtBs3EAdWGllpI0jJvytQnQU=\n"
    "trusted comment: approved for line 3\n"
    "Jfe9snXSg8/TYt+aDz4LbOgNvla29qXfHyb0nH+Kpkotiu/tkMgBg6no/mnmxB4YXJPxswNNFV2hCdxaXopWAw==\n";
inline const char* kPlainByA =
    "untrusted comment: signature from minisign secret key\n"
    "RWQjTvvlrg9CiNfPLYVYeEiPMaEzL5ikn8Glr5ZSUdZNCVET6M03nWtoxKiBP41UBt8LGii+UZNES00MuYBBaB0QN0aB5HNn/QY=\n"
    "trusted comment: approved for line 3\n"
    "mKzMnTB7gqYHI59qYUa8HcgXazlYKAg7B4Xq7JL5qeDSuPpYeEyui+pIS++NqGxIV1/+KjcPffb7dPmbpN8hBw==\n";
inline const char* kPrehashedByB =
    "untrusted comment: signature from minisign secret key\n"
    "RURSRcfREsMfZp8vaqZG3eAgCGUPKFStSEdmcyrPv9Le2ocsl89p1ItLd8fcmjTogwX9S3PhKrO2/ey4Re9MktVelIFPTj/OZws=\n"
    "trusted comment: timestamp:1797173996\tfile:fw.mot\thashed\n"
    "pgXKoulOQ9hLiUvjjwb5qS2n6jbaFd0Q0++5IEqJzQTJhUnGjAj/kpLGTVU5TtMU5TF78oP5YM34WLvg2eMCBQ==\n";
inline const char* kKeyIdA = "88420FAEE5FB4E23";
inline const char* kKeyIdB = "661FC312D1C74552";

}  // namespace vantor::testing::minisign_made
