/* tiffjfif property protocol codes.
 *
 * The words that frame a document property between SOOpenTag and
 * SOCloseTag, the character sets of SOCharSet, the number kinds of
 * SONumber and the elements of a number format (SOFormatElement). The
 * filter writes them, hostkit and the host libraries read them (and the XMP
 * library writes them too): they are defined here once for all. Usable from
 * C (C99 and later) and C++.
 */
#ifndef TIFFJFIF_PROPERTIES_H
#define TIFFJFIF_PROPERTIES_H

/* First argument of SOOpenTag / SOCloseTag. */
#define TJ_TAG_PROPERTY 0xA0010004u        /* one document property, id = its number */
#define TJ_TAG_PROPERTY_NAME 0x201C0000u   /* the property's name group */
#define TJ_TAG_NUMBER_FORMAT 0xA0100000u   /* the definition of a number format */
#define TJ_TAG_DOC_PROPERTIES 0x80400000u  /* the group the XMP reader reports in */

/* The id of the TJ_TAG_DOC_PROPERTIES group, and the word that ends a name
 * group. */
#define TJ_DOC_PROPERTIES_ID 0x10000000u
#define TJ_NAME_GROUP_END 0xFFFFFFFFu

/* SOCharSet. */
#define TJ_CHARSET_DEFAULT 0x30100u     /* bytes, shown as Latin-1 */
#define TJ_CHARSET_UNICODE 0x14B00000u  /* 16-bit units (UTF-16) */
#define TJ_CHARSET_JIS 0x0F0C0000u

/* First argument of SONumber: the kind of the value it points to. */
#define TJ_NUM_SIGNED 0u
#define TJ_NUM_UNSIGNED 1u
#define TJ_NUM_FLOAT 2u
#define TJ_NUM_DOUBLE 4u             /* little-endian */
#define TJ_NUM_DOUBLE_BIG_ENDIAN 5u

/* SOFormatElement. */
#define TJ_FMT_DIGIT 0x101u
#define TJ_FMT_DECIMAL_POINT 0x103u
#define TJ_FMT_EXPONENT 0x10Bu

#endif /* TIFFJFIF_PROPERTIES_H */
